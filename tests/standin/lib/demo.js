'use strict';
// What the demo account ("demo", user 1) holds when the stand-in runs with
// --demo (`scripts/run --standin`), so that a new user sees real screens. Each
// area's route file seeds its own part from here; a screen that needs more
// demo data adds it here.
module.exports = {
  user: 1,
  // Saved connections of the server screens, one of each type.
  connections: [
    { name: 'demo@127.0.0.1', type: 'ssh', connectionData: { host: '127.0.0.1', port: 22, username: 'demo' } },
    {
      name: 'demo@127.0.0.1',
      type: 'database',
      connectionData: { dbType: 'postgresql', host: '127.0.0.1', port: 5432, database: 'demo', username: 'demo' },
    },
    { name: '127.0.0.1:6379', type: 'redis', connectionData: { host: '127.0.0.1', port: 6379, db: 0 } },
  ],
  // Sync devices with their roots and files (by path and text content).
  devices: [
    {
      name: 'Ev Bilgisayarı', platform: 'linux',
      roots: [{ localPath: '/home/demo/Belgeler', relPath: 'Belgeler', kind: 'dir', mode: 'rw', enabled: true }],
      files: [
        { path: 'Belgeler/Alışveriş listesi.txt', content: 'Süt\nEkmek\nPeynir\n' },
        { path: 'Belgeler/Proje/plan.md', content: '# Plan\n\n- Taslak\n- Gözden geçirme\n' },
        { path: 'Belgeler/eski not.txt', content: 'Artık gerekmiyor', deleted: true },
      ],
    },
    {
      name: 'Telefon', platform: 'android',
      roots: [{ localPath: '/storage/emulated/0/DCIM', relPath: 'Kamera', kind: 'dir', mode: 'ro', enabled: true }],
      files: [{ path: 'Kamera/not.txt', content: 'Telefondan bir not' }],
    },
  ],
  // The demo file the second device changed at the same time.
  syncConflict: { path: 'Belgeler/Alışveriş listesi.txt', content: 'Süt\nEkmek\nZeytin\n' },
  // The friend's device whose folder it shares with the demo user.
  friendDevice: {
    name: 'Ayşe Laptop', platform: 'windows',
    roots: [{ localPath: 'C:\\Users\\ayse\\Tarifler', relPath: 'Tarifler', kind: 'dir', mode: 'rw', enabled: true }],
    files: [{ path: 'Tarifler/kek.md', content: '# Kek\n\n3 yumurta, 1 su bardağı şeker' }],
  },
  // Clipboard items by device (an index into devices).
  clipboard: [
    { device: 0, kind: 'text', text: 'Toplantı saat 14:00, oda 3' },
    { device: 1, kind: 'text', text: 'https://mirola.test/paylas/abc' },
  ],
  // Cloud storage: folders (id, name, parentId) and files (id, name, folderId, content type, text).
  storage: {
    folders: [
      { id: 101, name: 'Fotoğraflar', parentId: null },
      { id: 102, name: 'İş', parentId: null },
      { id: 103, name: 'Raporlar', parentId: 102 },
    ],
    files: [
      { id: 201, name: 'Yıllık rapor.pdf', folderId: 103, contentType: 'application/pdf', text: '%PDF-1.4 demo' },
      { id: 202, name: 'tatil.jpg', folderId: 101, contentType: 'image/jpeg', text: 'jpeg demo' },
      { id: 203, name: 'okubeni.txt', folderId: null, contentType: 'text/plain', text: 'Mirola demo hesabına hoş geldin!' },
    ],
  },
  // Friends of the demo user, by account name.
  friends: ['ayse'],
  notes: [
    { id: 1, title: 'Hoş geldin', content: 'Bu not demo hesabının ilk notu. #başlangıç', color: '#6c5ce7', isPinned: true },
    { id: 2, title: 'Alışveriş', content: '- [ ] Süt\n- [x] Ekmek\n- [ ] Peynir\n\n#ev #alışveriş', color: '#00b894', isPinned: false },
  ],
};
