// The signed-in devices of the account page, with a second browser context
// signed in as the same user.
import assert from 'node:assert/strict';

export default ({ page, signIn, signedInPage, screenshot }) => {
  // One more browser context signed in as demo, without resetting the stand-in.
  const another = async (p) => {
    const ctx = await p.context().browser().newContext();
    const c = await ctx.newPage();
    await c.goto(`${page}/login`);
    await signIn(c, 'demo', 'demo-pass');
    await c.waitForURL((u) => u.pathname !== '/login');
    return c;
  };
  const done = async (...pages) => {
    for (const c of pages) await c.context().close();
  };
  return [
  [
    'freeze, unfreeze, sign out and delete another device',
    async () => {
      const p = await signedInPage('/profile');
      const q = await another(p);
      const r = await another(p);
      await p.getByRole('tab', { name: 'Cihazlarım' }).click();
      await p.locator('.row').nth(2).waitFor();
      await p.getByText('Kendi oturumun dondurulamaz').waitFor();
      await screenshot(p, 'list');
      const other = p.locator('.row', { hasNotText: 'Kendi oturumun dondurulamaz' }).first();
      const confirm = (label) => p.locator('.dlg').getByRole('button', { name: label, exact: true }).click();

      await other.getByRole('button', { name: 'Dondur' }).click();
      await confirm('Dondur');
      await p.getByText('Cihaz donduruldu').waitFor();
      await p.getByText('dondurulmuş').waitFor();
      const frozen = [q, r];
      let locked = null;
      for (const c of frozen) {
        await c.reload();
        await c.waitForLoadState('networkidle');
        if (new URL(c.url()).pathname === '/locked') locked = c;
      }
      assert.ok(locked, 'the frozen context is locked');
      await other.getByRole('button', { name: 'Çöz' }).click();
      await p.getByText('Cihaz çözüldü').waitFor();

      await other.getByRole('button', { name: 'Çıkart' }).click();
      await confirm('Çıkart');
      await p.getByText('Cihaz çıkarıldı').waitFor();
      const still = frozen.find((c) => c !== locked);
      await p.locator('.row').nth(1).waitFor();
      assert.equal(await p.locator('.row').count(), 2);

      await p.locator('.row', { hasNotText: 'Kendi oturumun dondurulamaz' }).getByRole('button', { name: 'Sil' }).click();
      await confirm('Sil');
      await p.getByText('Cihaz silindi').waitFor();
      assert.equal(await p.locator('.row').count(), 1);
      assert.equal(await p.getByRole('button', { name: 'Diğer tüm cihazlardan çık' }).count(), 0);
      await still.reload();
      await still.getByText('Misafir 👋').waitFor();
      await locked.goto(`${page}/storage`);
      await locked.waitForURL(/\/(login|home|locked)/);
      await done(p, q, r);
    },
  ],
  [
    'signing out every other device keeps this one and hides the button',
    async () => {
      const p = await signedInPage('/profile');
      const q = await another(p);
      await p.getByRole('tab', { name: 'Cihazlarım' }).click();
      await p.getByRole('button', { name: 'Diğer tüm cihazlardan çık' }).click();
      await p.getByText('1 cihazın oturumu kapatılacak; bu cihaz açık kalır.').waitFor();
      await p.locator('.dlg').getByRole('button', { name: 'Hepsinden çık' }).click();
      await p.getByText('Diğer cihazlardan çıkıldı').waitFor();
      await p.getByRole('button', { name: 'Diğer tüm cihazlardan çık' }).waitFor({ state: 'detached' });
      assert.equal(await p.locator('.row').count(), 1);
      await q.reload();
      await q.getByText('Misafir 👋').waitFor();
      await done(p, q);
    },
  ],
  ];
};
