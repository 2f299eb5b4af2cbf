// Member rights of a game project: the sixteen flags, the editor's sections,
// the owner's elevation, which tabs show and the key mask.

export const FLAGS = [
  'canViewVersions', 'canEditVersions', 'canAddVersions',
  'canViewErrors', 'canEditErrors', 'canAddErrors',
  'canViewWarnings', 'canEditWarnings', 'canAddWarnings',
  'canViewMaintenance', 'canEditMaintenance',
  'canViewLanguages', 'canEditLanguages',
  'canViewPlatforms', 'canEditPlatforms',
  'canUseApiTester',
];

export const SECTIONS = [
  { label: 'Versiyonlar', view: 'canViewVersions', edit: 'canEditVersions', add: 'canAddVersions' },
  { label: 'Hata kodları', view: 'canViewErrors', edit: 'canEditErrors', add: 'canAddErrors' },
  { label: 'Uyarılar', view: 'canViewWarnings', edit: 'canEditWarnings', add: 'canAddWarnings' },
  { label: 'Bakım modu', view: 'canViewMaintenance', edit: 'canEditMaintenance', add: null },
  { label: 'Diller', view: 'canViewLanguages', edit: 'canEditLanguages', add: null },
  { label: 'Platformlar', view: 'canViewPlatforms', edit: 'canEditPlatforms', add: null },
];

export const PLATFORM_SUGGESTIONS = ['android', 'ios', 'windows', 'macos', 'linux', 'web'];
export const LANGUAGE_SUGGESTIONS = ['tr', 'en', 'de', 'fr', 'es', 'ar', 'ru', 'zh', 'ja', 'ko'];
export const LANGUAGE_NAMES = {
  tr: 'Türkçe', en: 'İngilizce', de: 'Almanca', fr: 'Fransızca', es: 'İspanyolca', ar: 'Arapça',
  ru: 'Rusça', zh: 'Çince', ja: 'Japonca', ko: 'Korece', it: 'İtalyanca', pt: 'Portekizce',
};

// The owner and admins may do everything: their copy gets every flag.
export function elevate(project) {
  if (!project || !(project.isOwner || project.role === 'owner' || project.role === 'admin')) return project;
  const all = Object.fromEntries([...FLAGS, 'canAddMembers'].map((f) => [f, true]));
  return { ...project, ...all };
}

export const canEditProject = (p) => Boolean(p && (p.isOwner || p.role === 'admin'));
export const isOwner = (p) => Boolean(p && p.isOwner);
export const canManageMembers = (p) => Boolean(p && (p.isOwner || p.role === 'admin' || p.canAddMembers));
export const roleLabel = (p) => (p.isOwner ? 'sahip' : p.role || 'üye');

// The tabs the project shows: [id, label, badge] in order.
export function visibleTabs(project, { versions = [], errors = [], warnings = [], members = [], maintenance = null } = {}) {
  if (!project) return [];
  const count = (n) => (n ? String(n) : '');
  const tabs = [['general', 'Genel', project.isActive === false ? 'PASİF' : '']];
  if (project.canViewVersions) tabs.push(['versions', 'Versiyonlar', count(versions.length)]);
  if (project.canViewErrors) tabs.push(['errors', 'Hata kodları', count(errors.length)]);
  if (project.canViewWarnings) tabs.push(['warnings', 'Uyarılar', count(warnings.filter((w) => w.isActive).length)]);
  if (project.canViewMaintenance) tabs.push(['maintenance', 'Bakım', maintenance && maintenance.isEnabled ? 'AÇIK' : '']);
  tabs.push(['members', 'Üyeler', count(members.length)]);
  if (project.canUseApiTester) tabs.push(['api', 'API', '']);
  return tabs;
}

export function maskKey(key) {
  const k = String(key || '');
  if (k.length <= 8) return '••••';
  return k.slice(0, 4) + '•'.repeat(Math.min(24, k.length - 8)) + k.slice(-4);
}

// The project id of the query `p`, or null when it is not a non-zero number.
export function projectIdOf(query) {
  const text = Array.isArray(query) ? query[0] : query;
  if (typeof text !== 'string' || !/^\d+$/.test(text.trim())) return null;
  const n = Number(text);
  return n ? n : null;
}

export function newMemberFlags() {
  const flags = Object.fromEntries(FLAGS.map((f) => [f, false]));
  for (const s of SECTIONS) flags[s.view] = true;
  return flags;
}
