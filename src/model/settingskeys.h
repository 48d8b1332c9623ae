#pragma once

// Every key the program keeps in its settings (QSettings, the files of SettingsFiles), in one
// list, so that a new one is seen beside the others and no two rooms pick the same name. The
// names are what the settings files of earlier versions hold: they stay as they are.
namespace SettingsKeys {

// The shop's base address, when ABHOLSCOUT_SHOP_URL is not set (ShopAddress).
inline constexpr const char *shopUrl = "shopURL";
// "Alle 5 Minuten", a bool, on unless turned off (AutomaticSetting).
inline constexpr const char *automatic = "automatic";
// "Sparsam abfragen", a bool, off unless turned on (the window's controls, Dashboard): frugal
// refreshes, which skip a location whose stores an answer of the same refresh already listed.
inline constexpr const char *frugal = "frugal";
// The watch list (WatchList): the switch "Benachrichtigen, wenn abholbar", the ids of the
// unticked stores and variants (string lists), and "Mit Ton".
inline constexpr const char *notificationsEnabled = "notifications/enabled";
inline constexpr const char *unwatchedStores = "notifications/unwatchedStores";
inline constexpr const char *unwatchedVariants = "notifications/unwatchedVariants";
inline constexpr const char *notificationSound = "notifications/sound";
// Whether the notice of the window closing into the tray has been shown (AbholscoutTray).
inline constexpr const char *trayNoticeShown = "tray/backgroundNoticeShown";

} // namespace SettingsKeys
