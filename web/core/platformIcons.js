// A device's platform → its primeicons class.
export const PLATFORM_ICONS = {
  windows: 'pi pi-microsoft',
  linux: 'pi pi-desktop',
  macos: 'pi pi-apple',
  android: 'pi pi-android',
  ios: 'pi pi-mobile',
  unknown: 'pi pi-question-circle',
};
export const platformIcon = (platform) => PLATFORM_ICONS[platform] || PLATFORM_ICONS.unknown;
