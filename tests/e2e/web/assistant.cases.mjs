// The assistant on "/assistant" and in the floating panel against the
// stand-in's scripted agent.
import assert from 'node:assert/strict';

const HOSTILE = [
  'Sonuç: **tamam**',
  '<script>window.__pwned = 1</script>',
  '<img src=x onerror="window.__pwned = 2">',
  '[js](javascript:window.__pwned=3) [veri](data:text/html,x) [yerel](file:///etc/passwd) [site](https://mirola.app/yardim)',
  '| a | b |\n|---|---|\n| 1 | 2 |',
].join('\n\n');

export default ({ api, control, signedInPage, screenshot }) => {
  const script = (answers) => control('/__test/ai/script', { user: 1, answers });
  const bodies = async () => (await fetch(`${api}/__test/ai/bodies?user=1`)).json();
  const composer = (p) => p.locator('.composer textarea');
  const send = async (p, text) => {
    await composer(p).fill(text);
    await composer(p).press('Enter');
  };
  const lastBubble = (p) => p.locator('.bubble.assistant').last();

  return [
    [
      'a suggestion goes out; a confirmation is edited and approved; the answer shows its links; a conversation is renamed, reopened and deleted',
      async () => {
        const p = await signedInPage('/assistant');
        await p.getByText('Ne yapmamı istersin?').waitFor();
        await screenshot(p, 'empty');
        await script([
          { body: { status: 'confirmation', message: 'Bu maili göndereyim mi?', preview: { to: 'ayse@mirola.app', subject: 'Toplantı', body: 'Yarın 10:00' }, resumeToken: 'rt1' } },
          { body: { status: 'done', message: 'Gönderildi.', links: [{ label: 'Maili aç', url: 'https://mirola.app/mail/1' }, { label: 'Sil', url: 'https://mirola.app/mail/1/sil', type: 'delete' }] } },
        ]);
        await p.getByRole('button', { name: 'Son maillerime bak, önemli bir şey var mı?' }).click();
        assert.equal(await composer(p).inputValue(), 'Son maillerime bak, önemli bir şey var mı?');
        await composer(p).press('Enter');
        const card = p.locator('.card.confirm');
        await card.getByText('Onayın gerekiyor').waitFor();
        assert.equal(await composer(p).getAttribute('placeholder'), 'Önce yukarıdaki onayı yanıtla…');
        await card.locator('input').first().fill('Toplantı saati değişti');
        await screenshot(p, 'confirmation');
        await card.getByRole('button', { name: 'Onayla' }).click();
        await lastBubble(p).getByText('Gönderildi.').waitFor();
        await lastBubble(p).getByRole('button', { name: 'Maili aç' }).waitFor();
        const sent = await bodies();
        assert.equal(sent[0].message, 'Son maillerime bak, önemli bir şey var mı?');
        assert.deepEqual([sent[1].resumeToken, sent[1].confirm, sent[1].edits], ['rt1', true, { subject: 'Toplantı saati değişti', body: 'Yarın 10:00' }]);
        assert.ok(sent[1].conversationId, 'the follow-up names the conversation');
        await screenshot(p, 'answer');

        await p.getByRole('button', { name: 'Yeni', exact: true }).click();
        await send(p, 'ilk konuşma');
        await lastBubble(p).getByText('Tamam: ilk konuşma').waitFor();
        const row = p.locator('.conv').first();
        await row.getByText('ilk konuşma').waitFor();
        await row.getByRole('button', { name: 'Yeniden adlandır' }).click();
        await p.locator('.dlg input').fill('Rapor işleri');
        await p.locator('.dlg').getByRole('button', { name: 'Kaydet' }).click();
        await row.getByText('Rapor işleri').waitFor();
        await p.getByRole('button', { name: 'Yeni', exact: true }).click();
        await p.getByText('Ne yapmamı istersin?').waitFor();
        await row.click();
        await p.locator('.bubble.user', { hasText: 'ilk konuşma' }).waitFor();
        await screenshot(p, 'conversations');
        await row.getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Bu konuşma ve mesajları silinsin mi?').waitFor();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await p.locator('.conv', { hasText: 'Rapor işleri' }).waitFor({ state: 'detached' });
        assert.equal(await p.locator('.conv').count(), 1);
        await p.getByText('Ne yapmamı istersin?').waitFor();
        await p.close();
      },
    ],
    [
      'a 429 with Retry-After 2 goes on; "Durdur" ends a slow step; an attached file reaches attachedFile; the hostile reply is inert',
      async () => {
        const p = await signedInPage('/assistant');
        await script([{ status: 429, headers: { 'Retry-After': '2' }, body: { error: 'yavaş' } }, { body: { status: 'done', message: 'Sonunda.' } }]);
        await send(p, 'hızlı ol');
        await p.getByText('Hız sınırı: 2 sn bekleniyor…').waitFor();
        await lastBubble(p).getByText('Sonunda.').waitFor({ timeout: 8000 });
        await script([{ delayMs: 8000, body: { status: 'done', message: 'geç' } }]);
        await send(p, 'yavaş iş');
        await p.locator('.working').waitFor();
        await screenshot(p, 'working');
        await p.getByRole('button', { name: 'Durdur' }).click();
        await lastBubble(p).getByText('⏹ Durduruldu.').waitFor();

        await p.locator('.composer input[type=file]').setInputFiles({ name: 'rapor.txt', mimeType: 'text/plain', buffer: Buffer.from('merhaba') });
        await p.locator('.chip', { hasText: 'rapor.txt' }).waitFor();
        await script([{ body: { status: 'done', message: HOSTILE, links: [{ label: 'Yerel', url: 'file:///etc/passwd' }] } }]);
        await p.getByRole('button', { name: 'Gönder' }).click();
        await lastBubble(p).locator('table').waitFor();
        const sent = (await bodies()).at(-1);
        assert.deepEqual([sent.message, sent.attachedFile.fileName, sent.attachedFile.contentType], ['', 'rapor.txt', 'text/plain']);
        assert.match(sent.attachedFile.fileId, /^f-/);
        const bubble = lastBubble(p);
        assert.equal(await bubble.locator('script, img, [href]').count(), 0);
        assert.ok((await bubble.textContent()).includes('<script>window.__pwned = 1</script>'));
        await bubble.getByText('js veri yerel').click();
        await bubble.getByText('site', { exact: true }).waitFor();
        assert.equal(await p.evaluate(() => window.__pwned), undefined);
        assert.equal(new URL(p.url()).pathname, '/assistant');
        assert.equal(await bubble.locator('.link-row button', { hasText: 'Yerel' }).count(), 0);
        await screenshot(p, 'hostile');
        await p.close();
      },
    ],
    [
      'on "/home" the pill docks and opens; an answer while reduced gives a toast that opens the panel',
      async () => {
        const p = await signedInPage('/home');
        const pill = p.locator('.assistant-fab');
        await pill.waitFor();
        await screenshot(p, 'pill');
        const box = await pill.boundingBox();
        await p.mouse.move(box.x + 10, box.y + box.height / 2);
        await p.mouse.down();
        await p.mouse.move(box.x + 40, box.y + box.height / 2, { steps: 4 });
        await p.mouse.move(box.x + 70, box.y + box.height / 2, { steps: 4 });
        await p.mouse.up();
        await p.locator('.assistant-fab.edge').waitFor();
        await screenshot(p, 'docked');
        await p.locator('.assistant-fab.edge').click();
        const panel = p.locator('.ap');
        await panel.waitFor();
        await script([{ delayMs: 1500, body: { status: 'done', message: 'Panel kapalıyken geldi.' } }]);
        await panel.locator('.composer textarea').fill('arka planda çalış');
        await panel.locator('.composer textarea').press('Enter');
        await panel.getByRole('button', { name: 'Küçült' }).click();
        await p.locator('.assistant-fab').getByText('çalışıyor…').waitFor();
        const toast = p.getByText('Asistan cevap verdi').first();
        await toast.waitFor();
        await p.locator('.assistant-fab .count', { hasText: '1' }).waitFor();
        await screenshot(p, 'toast');
        await toast.click();
        await panel.getByText('Panel kapalıyken geldi.').waitFor();
        await screenshot(p, 'panel');
        await p.mouse.click(5, 400);
        await p.locator('.assistant-fab').waitFor();
        await p.close();
      },
    ],
    [
      'tasks: switch, run twice (409), history, approve, delete',
      async () => {
        const p = await signedInPage('/home');
        await control('/__test/ai/seed', {
          user: 1,
          tasks: [{ id: 4, title: 'Sabah maili', enabled: true, lastStatus: 'ok', schedule: { kind: 'daily' }, scheduleText: 'her gün 10:00', nextRunLocal: '16.12 10:00', conversationId: null, lastSummary: 'İki önemli mail var.' }],
          pending: [{ id: 9, tool: 'send_email', description: 'Ayşe’ye mail', preview: { to: 'ayse@mirola.app' }, createdAt: '2026-12-15T09:00:00Z', taskId: 4, status: 'pending' }],
        });
        await p.goto(new URL('/assistant?tab=tasks', p.url()).href);
        await p.getByText('Onay bekleyen işlemler (1)').waitFor();
        await screenshot(p, 'tasks');
        const task = p.locator('.task');
        await task.locator('.p-toggleswitch').click();
        await p.getByText('Sabah maili kapatıldı').waitFor();
        await task.locator('.p-toggleswitch').click();
        await p.getByText('Sabah maili açıldı').waitFor();
        await task.getByRole('button', { name: 'Şimdi çalıştır' }).click();
        await p.getByText('Sabah maili çalıştırılıyor; bitince bildirim gelir').waitFor();
        await p.locator('.task .status', { hasText: 'çalışıyor' }).waitFor();
        await control('/__test/ai/seed', { user: 1, tasks: [{ id: 4, title: 'Sabah maili', enabled: true, lastStatus: 'ok', scheduleText: 'her gün' }] });
        await p.reload();
        await control('/__test/fault', { method: 'POST', path: '/api/ai/tasks/4/run', status: 409, body: { error: 'busy' } });
        await p.locator('.task').getByRole('button', { name: 'Şimdi çalıştır' }).click();
        await p.getByText('Bu görev zaten çalışıyor').waitFor();
        assert.equal(await p.locator('.task .status').textContent(), 'başarılı');
        await p.locator('.task').getByRole('button', { name: 'Geçmiş' }).click();
        await p.locator('.run', { hasText: 'çalışıyor' }).getByText('manual').waitFor();
        await screenshot(p, 'history');
        await p.getByRole('button', { name: 'Onayla' }).click();
        await p.getByText('Onaylandı, işlem çalıştırılıyor').waitFor();
        await p.locator('.task').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Sabah maili görevi silinsin mi? Konuşması kalır, zamanlama iptal olur.').waitFor();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Henüz görev yok.').waitFor();
        await p.close();
      },
    ],
  ];
};

