// Notifications on macOS: the system's user notifications. Shown only when the program runs
// from its app bundle (the notification centre needs a bundle identifier); elsewhere nothing is
// shown. Not tried on a Mac yet.

#include "desktop/notifier.h"

#include "display/notificationtext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>

#import <AppKit/AppKit.h>
#import <UserNotifications/UserNotifications.h>

// The one request identifier: a new notification under it replaces the one shown before.
static NSString *const requestIdentifier = @"availability";

class NotifierBackend;

@interface AbholscoutNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
// `activate` runs on the main thread when the user chooses the notification.
- (instancetype)initWithActivation:(std::function<void()>)activate;
@end

class NotifierBackend
{
public:
    explicit NotifierBackend(Notifier &owner);
    ~NotifierBackend();

    void show(const Announcement &announcement);
    void activate();

private:
    Notifier &m_owner;
    UNUserNotificationCenter *m_center = nil;
    AbholscoutNotificationDelegate *m_delegate = nil;
    QPointer<Radar> m_source;
};

@implementation AbholscoutNotificationDelegate {
    std::function<void()> _activate;
}

- (instancetype)initWithActivation:(std::function<void()>)activate
{
    if ((self = [super init]))
        _activate = std::move(activate);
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
    if ([response.actionIdentifier isEqualToString:UNNotificationDefaultActionIdentifier]) {
        // May come on another thread: handed to the main thread's event loop.
        std::function<void()> activate = _activate;
        QMetaObject::invokeMethod(
            qApp, [activate] { activate(); }, Qt::QueuedConnection);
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
    m_delegate = [[AbholscoutNotificationDelegate alloc] initWithActivation:[notifier, this] {
        if (notifier) // the notifier owns this backend: both are still there
            activate();
    }];
    m_center.delegate = m_delegate;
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
    UNMutableNotificationContent *content = [[UNMutableNotificationContent alloc] init];
    content.title = announcement.summary.toNSString();
    content.body = announcement.body().toNSString(); // plain text, never read as markup
    content.sound = UNNotificationSound.defaultSound;
    UNNotificationRequest *request = [UNNotificationRequest requestWithIdentifier:requestIdentifier
                                                                          content:content
                                                                          trigger:nil];
    [m_center addNotificationRequest:request
               withCompletionHandler:^(NSError *error) {
                 Q_UNUSED(error); // not allowed, or not shown: nothing to do about it
               }];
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
