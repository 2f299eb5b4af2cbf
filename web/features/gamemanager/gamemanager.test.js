import { describe, expect, it } from 'vitest';
import { API_BASE } from '../../core/config.js';
import { FLAGS, elevate, maskKey, projectIdOf, visibleTabs, canEditProject, isOwner } from './permissions.js';
import { gameManagerApi } from './gameManagerApi.js';
import { paramsOf, sample } from './apiSamples.js';
import { bypassOf, displayMessage, matches, maintenanceRecord, togglePlatform, variablesOf } from './maintenance.js';

const none = Object.fromEntries(FLAGS.map((f) => [f, false]));
const tabIds = (p) => visibleTabs(p).map(([id]) => id);

describe('rights', () => {
  it('elevates owners and admins to every flag, members keep theirs', () => {
    for (const p of [{ isOwner: true }, { role: 'owner' }, { role: 'admin' }]) {
      const e = elevate({ ...none, ...p });
      expect(FLAGS.every((f) => e[f]) && e.canAddMembers).toBe(true);
    }
    expect(elevate({ ...none, role: 'maintainer', canViewErrors: true })).toEqual({ ...none, role: 'maintainer', canViewErrors: true });
  });

  it('shows an admin every tab but neither key renewal nor deletion; a flagless member only two tabs', () => {
    const admin = elevate({ ...none, role: 'admin', isOwner: false });
    expect(tabIds(admin)).toEqual(['general', 'versions', 'errors', 'warnings', 'maintenance', 'members', 'api']);
    expect([canEditProject(admin), isOwner(admin)]).toEqual([true, false]);
    expect(tabIds({ ...none, role: 'maintainer' })).toEqual(['general', 'members']);
  });

  it.each([
    ['12345678', '••••'],
    ['123456789', '1234•6789'],
    ['a'.repeat(36) + 'wxyz', 'aaaa' + '•'.repeat(24) + 'wxyz'],
    ['b'.repeat(96) + 'tail', 'bbbb' + '•'.repeat(24) + 'tail'],
  ])('key of %#: masked', (key, shown) => expect(maskKey(key)).toBe(shown));

  it.each([
    ['abc', null],
    ['0', null],
    ['', null],
    [undefined, null],
    ['12', 12],
  ])('query p %j opens %j', (p, id) => expect(projectIdOf(p)).toBe(id));
});

describe('API tester', () => {
  const url = gameManagerApi.publicUrl('check', paramsOf('check', { key: 'K', platform: 'android', version: "1.0'0; rm -rf ~", language: 'tr' }));
  it('keeps the parameter order and escapes quotes', () => {
    expect(url).toBe(`${API_BASE}/gamemanager/check?key=K&platform=android&version=1.0%270%3B+rm+-rf+%7E&language=tr`);
    expect(paramsOf('errors', { key: 'K', platform: 'p', language: 'l' }).map(([k]) => k)).toEqual(['key', 'language', 'platform']);
  });

  it('writes the four samples', () => {
    const q = JSON.stringify(url);
    expect(sample('curl', url)).toBe(`curl -s '${url}'`);
    expect(sample('js', url)).toBe(`const res = await fetch(${q});\nconst { success, data } = await res.json();\nconsole.log(data);`);
    expect(sample('python', url)).toBe(`import requests\nr = requests.get(${q})\nprint(r.json()["data"])`);
    expect(sample('csharp', url)).toBe(`using var http = new HttpClient();\nvar json = await http.GetStringAsync(${q});\nConsole.WriteLine(json);`);
  });
});

describe('content rules', () => {
  const all = ['android', 'ios', 'web'];
  it.each([
    [null, 'ios', ['android', 'web']],
    [['android', 'web'], 'ios', null],
    [['android'], 'android', []],
    [['android', 'gone'], 'ios', ['android', 'gone', 'ios']],
    [['android', 'ios', 'gone'], 'web', null],
  ])('platforms %j, click %s → %j', (before, clicked, after) => expect(togglePlatform(before, clicked, all)).toEqual(after));

  it('finds by key or any message title, case-insensitively', () => {
    const key = (r) => r.code;
    expect(matches({ code: 'AUTH_FAILED', messages: {} }, key, ' auth ')).toBe(true);
    expect(matches({ code: 'E1', messages: { tr: { title: 'Auth hatası' } } }, key, 'auth')).toBe(true);
    expect(matches({ code: 'E2', messages: { tr: { title: 'Başka' } } }, key, 'auth')).toBe(false);
  });

  it('shows the default language, else the first project language, else the first message', () => {
    const messages = { en: { title: 'en' }, tr: { title: 'tr' }, de: { title: 'de' } };
    expect(displayMessage({ messages, defaultLanguage: 'de' }, ['tr']).title).toBe('de');
    expect(displayMessage({ messages, defaultLanguage: 'xx' }, ['tr']).title).toBe('tr');
    expect(displayMessage({ messages: { en: { title: 'en' } } }, []).title).toBe('en');
  });

  it('builds variables and the bypass list; extra fields stay', () => {
    const rows = [{ key: 'eta', value: '1' }, { key: '  ', value: 'x' }, { key: ' eta ', value: '2' }];
    expect(variablesOf(rows)).toEqual({ eta: '2' });
    expect(bypassOf('1.1.1.1 2.2.2.2\t3.3.3.3\n\n 4.4.4.4 ')).toEqual(['1.1.1.1', '2.2.2.2', '3.3.3.3', '4.4.4.4']);
    expect(maintenanceRecord({ isEnabled: true, note: 'x', variables: {} }, [], '')).toEqual({ isEnabled: true, note: 'x', variables: {}, bypassIps: [] });
  });
});
