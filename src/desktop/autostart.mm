// Starting at login on macOS: the app as the user's login item (ServiceManagement).

#include "desktop/autostart.h"

#import <ServiceManagement/ServiceManagement.h>

namespace AutoStart {

bool supported()
{
    return true;
}

QString entryPath()
{
    return {};
}

QString entryText()
{
    return {};
}

bool enabled()
{
    return SMAppService.mainAppService.status == SMAppServiceStatusEnabled;
}

bool setEnabled(bool on)
{
    NSError *error = nil;
    SMAppService *service = SMAppService.mainAppService;
    return on ? [service registerAndReturnError:&error] : [service unregisterAndReturnError:&error];
}

} // namespace AutoStart
