// Public profiles with the friendship actions, and the account page's
// version block in desktop mode, against the stand-in.
import assert from 'node:assert/strict';

export default ({ page, freshPage, signIn, signedInPage, screenshot, newContext }) => [
  [
    'public profiles: own in another case, unknown, a friend request both ways, a guest without actions',
    async () => {
      const p = await signedInPage('/profile/DEMO');
      await p.getByRole('button', { name: 'Profilimi düzenle' }).waitFor();
      await p.goto(`${page}/profile/kimse`);
      await p.getByText('Profil bulunamadı veya gizli.').waitFor();
      await p.goto(`${page}/profile/ayse`);
      await p.getByRole('button', { name: 'Arkadaş ekle' }).click();
      await p.getByRole('button', { name: 'İstek gönderildi · İptal' }).click();
      await p.getByRole('button', { name: 'Arkadaş ekle' }).click();
      await p.getByRole('button', { name: 'İstek gönderildi · İptal' }).waitFor();
      const seen = await p.locator('dt', { hasText: 'Son görülme' }).locator('xpath=following-sibling::dd[1]').textContent();
      assert.notEqual(seen.trim(), '—', 'the last sign-in shows as "Son görülme"');
      await screenshot(p, 'public');
      const other = await newContext();
      const q = await other.newPage();
      await q.goto(`${page}/login`);
      await signIn(q, 'ayse', 'ayse-pass', '123456');
      await q.goto(`${page}/profile/demo`);
      await q.getByRole('button', { name: 'İsteği kabul et' }).click();
      await q.getByRole('button', { name: 'Mesaj gönder' }).waitFor();
      await other.close();
      await p.reload();
      await p.getByRole('button', { name: 'Mesaj gönder' }).click();
      await p.locator('.topbar .backdrop').waitFor();
      await p.locator('.topbar .backdrop').click({ position: { x: 5, y: 400 } });
      await p.locator('.topbar .backdrop').waitFor({ state: 'detached' });
      await p.getByRole('button', { name: 'Arkadaşlıktan çıkar' }).click();
      await p.getByText('ayse arkadaş listenden çıkarılsın mı?').waitFor();
      await p.getByRole('button', { name: 'Çıkar', exact: true }).click();
      await p.getByRole('button', { name: 'Arkadaş ekle' }).waitFor();
      await p.close();
      const g = await freshPage('/profile/ayse');
      await g.getByRole('heading', { name: 'ayse' }).waitFor();
      assert.equal(await g.locator('.actions button').count(), 0);
      await g.goto(`${page}/profile`);
      await g.getByText('Profil için giriş yap.').waitFor();
      await g.close();
    },
  ],
  [
    'desktop mode: the agent tab opens "Asistan erişimi" (on the web "Profil"); the version block checks for updates',
    async () => {
      const w = await signedInPage('/profile?tab=agent');
      await w.getByRole('tab', { name: 'Profil', selected: true }).waitFor();
      assert.equal(await w.getByRole('tab', { name: 'Asistan erişimi' }).count(), 0);
      await w.close();
      const p = await signedInPage('/profile?tab=agent', { desktop: true, commands: { sync_start: null, clip_start: null, agent_identity: null, 'plugin:app|version': '0.1.2' } });
      await p.getByText('Uygulama v0.1.2').waitFor();
      await p.getByRole('tab', { name: 'Asistan erişimi', selected: true }).waitFor();
      await screenshot(p, 'desktop-agent-tab');
      await p.getByRole('button', { name: 'Güncellemeleri denetle' }).click();
      await p.getByText('Güncel', { exact: true }).waitFor();
      await screenshot(p, 'desktop-version');
      await p.close();
    },
  ],
];
