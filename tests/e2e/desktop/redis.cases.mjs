import assert from 'node:assert/strict';
import { client, testServices, waitFor } from './start.mjs';

const clusterCli = (t, ...args) => {
  const [host, port] = t.REDIS_CLUSTER_NODES.split(',')[0].split(':');
  return client('redis-cli', ['-c', '-h', host, '-p', port, '--no-auth-warning', ...args], { REDISCLI_AUTH: t.REDIS_CLUSTER_PASSWORD });
};

export default (win) => [
  [
    'Redis cluster: keys spread over the slots show in the tree; an edited hash value reads back',
    async () => {
      const t = testServices();
      if (!t.REDIS_CLUSTER_NODES) return console.log('     skipped: no REDIS_CLUSTER_* addresses (scripts/test-services start)');
      const prefix = `window${process.pid}`;
      const keys = Array.from({ length: 12 }, (_, i) => `${prefix}:${i}`);
      for (const key of keys) clusterCli(t, 'SET', key, 'v');
      clusterCli(t, 'HSET', `${prefix}:hash`, 'ad', 'eski', 'sayı', '1');
      const slots = new Set(keys.map((key) => clusterCli(t, 'CLUSTER', 'KEYSLOT', key).trim()));
      assert.ok(slots.size > 1, 'the keys are on several slots');
      const [host, port] = t.REDIS_CLUSTER_NODES.split(',')[0].split(':');
      try {
        await win.goto('/server/redis');
        await win.waitText('Yeni Bağlantı');
        await win.fill('input[placeholder="Host"]', host);
        await win.fill('input[placeholder="6379"]', port);
        await win.fill('input[placeholder="Parola (opsiyonel)"]', t.REDIS_CLUSTER_PASSWORD);
        await win.click('label.check');
        await win.click('button', { text: 'Bağlan' });
        await win.click('[data-folder] .name', { text: prefix, timeout: 30000 });
        const shown = await win.js('return [...document.querySelectorAll("[data-key]")].map((e) => e.dataset.key).filter((k) => k.startsWith(arguments[0]));', `${prefix}:`);
        assert.deepEqual(shown.sort(), [...keys, `${prefix}:hash`].sort());
        await win.click(`[data-key="${prefix}:hash"]`);
        // WebDriver's clear fires a change, which saves the empty value and
        // shows the key again; typing meanwhile would be cut by that
        // refresh, so the field is emptied first and typed into once it shows
        // the empty value.
        const field = '[data-key-view] input[name="ad"]';
        await win.fill(field, '\uE003'); // clear, then a Backspace key: WebDriver sends at least one key
        await waitFor(() => clusterCli(t, 'HGET', `${prefix}:hash`, 'ad') === '\n', 20000, 'the emptied value in the cluster');
        await win.find('[data-flash]', { text: 'Kaydedildi' });
        await win.fill(field, 'yeni deger\uE007');
        await waitFor(() => clusterCli(t, 'HGET', `${prefix}:hash`, 'ad') === 'yeni deger\n', 20000, 'the new value in the cluster');
        await win.find('[data-flash]', { text: 'Kaydedildi' });
        assert.equal(clusterCli(t, 'HGET', `${prefix}:hash`, 'sayı'), '1\n');
        await win.screenshot('redis-cluster');
        await win.click('button', { text: 'Bağlantıyı kes' });
      } finally {
        for (const key of [...keys, `${prefix}:hash`]) clusterCli(t, 'DEL', key);
      }
    },
  ],
];
