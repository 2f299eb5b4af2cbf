// Answers that belong to what is on screen.

// The latest request wins: begin() starts a request and gives the function
// that tells whether it is still the latest one (no begin() or drop() came
// after it); an answer that is no longer the latest is dropped by its caller.
// drop() makes every request under way stale (the selection was left).
export function latestWins() {
  let last = 0;
  return {
    begin() {
      const mine = ++last;
      return () => mine === last;
    },
    drop() {
      last += 1;
    },
  };
}

// An action that runs once at a time and never loses a call: a call while it
// runs asks for one more run after it (calls in between share that run), and
// resolves when the run that covers it ends.
export function queuedRun(action) {
  let current = null;
  let again = null;

  async function loop() {
    try {
      return await action();
    } finally {
      current = null;
    }
  }

  return function run() {
    if (!current) return (current = loop());
    if (!again) {
      again = current.catch(() => {}).then(() => {
        again = null;
        return run();
      });
    }
    return again;
  };
}
