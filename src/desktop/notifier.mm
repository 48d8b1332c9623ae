// Notifications on macOS: the system's user notifications. Shown only when the program runs
// from its app bundle (the notification centre needs a bundle identifier); elsewhere nothing is
// shown. Not tried on a Mac yet (neither built nor run).

#include "desktop/notifier.h"

#include "display/notificationtext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

// The one request identifier: a new notification under it replaces the one shown before.
static NSString *const requestIdentifier = @"availability";
// The category of a notification with "Im Shop öffnen", and that action.
static NSString *const shopCategory = @"availability.shop";
static NSString *const shopAction = @"shop";

// What the user did with a notification.
enum class Response { chosen, shop, dismissed };

class NotifierBackend;

@interface AbholscoutNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
// `respond` runs on the main thread when the user chooses, acts on or dismisses the notification.
- (instancetype)initWithResponse:(std::function<void(Response)>)respond;
@end

class NotifierBackend
{
public:
    explicit NotifierBackend(Notifier &owner);
    ~NotifierBackend();

    void show(const Announcement &announcement);
    void withdraw();
    void respond(Response response);

private:
    void activate();

    Notifier &m_owner;
    UNUserNotificationCenter *m_center = nil;
    AbholscoutNotificationDelegate *m_delegate = nil;
    QPointer<Radar> m_source;
    QUrl m_shopPage;
};

@implementation AbholscoutNotificationDelegate {
    std::function<void(Response)> _respond;
}

- (instancetype)initWithResponse:(std::function<void(Response)>)respond
{
    if ((self = [super init]))
        _respond = std::move(respond);
    return self;
}

// Shown also while the app is in front, as a banner.
- (void)userNotificationCenter:(UNUserNotificationCenter *)center
       willPresentNotification:(UNNotification *)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler
{
    Q_UNUSED(center);
    Q_UNUSED(notification);
    if (@available(macOS 11.0, *)) {
        completionHandler(UNNotificationPresentationOptionBanner |
                          UNNotificationPresentationOptionList);
    } else {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
        completionHandler(UNNotificationPresentationOptionAlert);
#pragma clang diagnostic pop
    }
}

- (void)userNotificationCenter:(UNUserNotificationCenter *)center
    didReceiveNotificationResponse:(UNNotificationResponse *)response
             withCompletionHandler:(void (^)(void))completionHandler
{
    Q_UNUSED(center);
    NSString *action = response.actionIdentifier;
    std::optional<Response> what;
    if ([action isEqualToString:UNNotificationDefaultActionIdentifier])
        what = Response::chosen;
    else if ([action isEqualToString:shopAction])
        what = Response::shop;
    else if ([action isEqualToString:UNNotificationDismissActionIdentifier])
        what = Response::dismissed;
    if (what) {
        // May come on another thread: handed to the main thread's event loop.
        std::function<void(Response)> respond = _respond;
        const Response given = *what;
        QMetaObject::invokeMethod(
            qApp, [respond, given] { respond(given); }, Qt::QueuedConnection);
    }
    completionHandler();
}

@end

NotifierBackend::NotifierBackend(Notifier &owner) : m_owner(owner)
{
    if (NSBundle.mainBundle.bundleIdentifier == nil)
        return;
    m_center = UNUserNotificationCenter.currentNotificationCenter;
    QPointer<Notifier> notifier = &owner;
    m_delegate =
        [[AbholscoutNotificationDelegate alloc] initWithResponse:[notifier, this](Response what) {
            if (notifier) // the notifier owns this backend: both are still there
                respond(what);
        }];
    m_center.delegate = m_delegate;
    // "Im Shop öffnen", and word of a dismissal (the custom dismiss action).
    UNNotificationAction *shop =
        [UNNotificationAction actionWithIdentifier:shopAction
                                             title:QStringLiteral("Im Shop öffnen").toNSString()
                                           options:UNNotificationActionOptionNone];
    UNNotificationCategory *category = [UNNotificationCategory
        categoryWithIdentifier:shopCategory
                       actions:@[ shop ]
             intentIdentifiers:@[]
                       options:UNNotificationCategoryOptionCustomDismissAction];
    [m_center setNotificationCategories:[NSSet setWithObject:category]];
    // Asks once; the system remembers the answer. Until it is given, nothing is shown.
    [m_center
        requestAuthorizationWithOptions:UNAuthorizationOptionAlert | UNAuthorizationOptionSound
                      completionHandler:^(BOOL granted, NSError *error) {
                        Q_UNUSED(granted);
                        Q_UNUSED(error);
                      }];
}

NotifierBackend::~NotifierBackend()
{
    if (m_center && m_center.delegate == m_delegate)
        m_center.delegate = nil;
}

void NotifierBackend::show(const Announcement &announcement)
{
    if (!m_center)
        return;
    m_source = announcement.source;
    m_shopPage = announcement.shopPage;
    UNMutableNotificationContent *content = [[UNMutableNotificationContent alloc] init];
    content.title = announcement.summary.toNSString();
    content.body = announcement.body().toNSString(); // plain text, never read as markup
    // The system's default sound for news; a list that only lost cells is replaced quietly.
    content.sound = announcement.sound ? UNNotificationSound.defaultSound : nil;
    if (!announcement.shopPage.isEmpty())
        content.categoryIdentifier = shopCategory;
    UNNotificationRequest *request = [UNNotificationRequest requestWithIdentifier:requestIdentifier
                                                                          content:content
                                                                          trigger:nil];
    [m_center addNotificationRequest:request
               withCompletionHandler:^(NSError *error) {
                 Q_UNUSED(error); // not allowed, or not shown: nothing to do about it
               }];
}

void NotifierBackend::withdraw()
{
    if (!m_center)
        return;
    [m_center removePendingNotificationRequestsWithIdentifiers:@[ requestIdentifier ]];
    [m_center removeDeliveredNotificationsWithIdentifiers:@[ requestIdentifier ]];
}

void NotifierBackend::respond(Response response)
{
    // Whatever the user did, the notification has been seen.
    const QUrl page = m_shopPage;
    Q_EMIT m_owner.seen();
    switch (response) {
    case Response::chosen:
        activate();
        break;
    case Response::shop:
        Q_EMIT m_owner.shopRequested(page);
        break;
    case Response::dismissed:
        break;
    }
}

void NotifierBackend::activate()
{
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
    if (@available(macOS 14.0, *)) {
        [NSApp activate];
        Q_EMIT m_owner.activated(m_source.data(), QString());
        return;
    }
#endif
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
    Q_EMIT m_owner.activated(m_source.data(), QString());
}

Notifier::Notifier(QObject *parent)
    : QObject(parent), m_backend(std::make_unique<NotifierBackend>(*this))
{
}

Notifier::~Notifier() = default;

void Notifier::show(const Announcement &announcement)
{
    m_backend->show(announcement);
}

void Notifier::notice(const QString &summary, const QString &body)
{
    if (!NSBundle.mainBundle.bundleIdentifier)
        return; // the notification centre serves app bundles only
    UNMutableNotificationContent *content = [[UNMutableNotificationContent alloc] init];
    content.title = summary.toNSString();
    content.body = body.toNSString();
    UNNotificationRequest *request = [UNNotificationRequest requestWithIdentifier:@"notice"
                                                                          content:content
                                                                          trigger:nil];
    [UNUserNotificationCenter.currentNotificationCenter
        addNotificationRequest:request
         withCompletionHandler:^(NSError *error) {
           Q_UNUSED(error); // not allowed, or not shown: nothing to do about it
         }];
}

void Notifier::withdraw()
{
    m_backend->withdraw();
}
