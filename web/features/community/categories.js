// Icons of the script categories by key; any other key a file icon.
const ICONS = { script: 'code', config: 'cog', tool: 'wrench', game: 'flag', web: 'globe', bot: 'microchip-ai', other: 'box' };

export const categoryIcon = (value) => `pi pi-${ICONS[value] || 'file'}`;

// The label the platform gives a category key, else the key itself.
export function categoryLabel(value, categories) {
  const hit = (categories || []).find((c) => c.value === value);
  return hit ? hit.label : value || '';
}
