#include "app/SkinRuntimePictures.h"

#include "app/Application.h"
#include "render/style/SkinPictures.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageNameRegistry.h"

namespace {

// The run-time pictures of whatever skin the application holds at the time of the call.
class SkinRuntimePictures final : public render::RuntimePictureSource {
public:
    ImageRef runtimePicture(int32_t number) const override
    {
        // Numbers past the range would name pictures of the ranges after it.
        ImageRef picture;
        if (number < 0 || uint32_t(number) >= waypointSymbolCount)
            return picture;
        if (SkinPackage* skin = appSkin())
            skin->waypointImage(picture, number);
        return picture;
    }
};

}

void installSkinRuntimePictures()
{
    static const SkinRuntimePictures pictures;
    render::setRuntimePictureSource(&pictures);
}
