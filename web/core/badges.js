// Membership badges and their labels.
export const badgeLabels = {
  none: 'Üye',
  bronze: 'Bronz',
  silver: 'Gümüş',
  gold: 'Altın',
  platinum: 'Platin',
};

// The label the account and profile pages show: a missing badge is "none",
// an unknown one is shown as its own text.
export function badgeLabel(badge) {
  const key = badge || 'none';
  return Object.hasOwn(badgeLabels, key) ? badgeLabels[key] : key;
}
