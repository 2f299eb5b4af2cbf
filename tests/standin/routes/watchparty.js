'use strict';
// The watch party's hub: a member (a signed-in user, or a guest with only a
// membership token) joins a room's pushes with JoinRoom(roomId, sessionToken);
// the connection remembers the room ({data: {room, sessionToken}}), and
// /__test/hub/push with {hub: "watchparty", connection} reaches a guest.
module.exports = (router) => {
  router.hub('watchparty').on('JoinRoom', ({ connection, arguments: [roomId, sessionToken] }) => {
    if (roomId === undefined || roomId === null) throw new Error('Oda yok');
    connection.data.room = roomId;
    connection.data.sessionToken = sessionToken || '';
    return null;
  });
};
