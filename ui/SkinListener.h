#pragma once

// Base of the objects that depend on the skin or the screen size: registered with the
// application while they live, told after every skin or screen change. Without an
// application object (some tests) nothing is registered.
class SkinListener {
public:
    SkinListener();
    virtual ~SkinListener();
    SkinListener(const SkinListener&) = delete;
    SkinListener& operator=(const SkinListener&) = delete;

    virtual void onSkinChanged() = 0;
};
