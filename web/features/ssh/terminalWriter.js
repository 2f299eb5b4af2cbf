// Feeds a terminal in order without overrunning it: the emulator refuses a
// write while too much data waits to be parsed, so chunks queue here while
// more than `high` bytes are pending there, and go on as it catches up.
export function terminalWriter(term, high = 4 * 1024 * 1024) {
  const waiting = [];
  let pending = 0;

  function pump() {
    while (waiting.length && pending < high) {
      const { chunk, written } = waiting.shift();
      pending += chunk.length;
      term.write(chunk, () => {
        pending -= chunk.length;
        if (written) written();
        pump();
      });
    }
  }

  // write(bytes or text, written?): `written` is called once the terminal has
  // parsed the chunk; never drops.
  return (chunk, written) => {
    waiting.push({ chunk, written });
    pump();
  };
}
