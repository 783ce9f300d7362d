/*
 * Shows one message for an invalid URL and another, quoting the URL, for an unsupported scheme.
 */
#include "app/UnsupportedUrlHandler.h"

#include "os/text/Translator.h"
#include "ui/MessageBox.h"

void UnsupportedUrlHandler::handle(const os::Url& url)
{
    if (!url.isValid()) {
        showMessageText(os::Translator::instance().translate(u"Mailformed URL"));
        return;
    }
    showMessage(u"Scheme of URL '%ls' is not supported", url.toString());
}
