// A stand-in for the hub client library's connection in unit tests: records
// what the page does and lets a test settle starts, push messages and close.
export class FakeHubConnection {
  constructor(token) {
    this.token = token;
    this.state = 'Disconnected';
    this.handlers = new Map();
    this.invocations = [];
    this.stopped = false;
    this.callbacks = { close: [], reconnecting: [], reconnected: [] };
    this.startResult = null;
  }

  on(name, fn) {
    this.handlers.set(name, fn);
  }

  onclose(fn) {
    this.callbacks.close.push(fn);
  }

  onreconnecting(fn) {
    this.callbacks.reconnecting.push(fn);
  }

  onreconnected(fn) {
    this.callbacks.reconnected.push(fn);
  }

  // FakeHubConnection.answer(conn) → undefined (started), an Error (refused)
  // or a promise the test settles.
  start() {
    this.state = 'Connecting';
    return Promise.resolve(FakeHubConnection.answer(this)).then((r) => {
      if (r instanceof Error) {
        this.state = 'Disconnected';
        throw r;
      }
      this.state = 'Connected';
    });
  }

  stop() {
    this.stopped = true;
    this.state = 'Disconnected';
    return Promise.resolve();
  }

  invoke(method, ...args) {
    this.invocations.push([method, ...args]);
    return Promise.resolve(FakeHubConnection.invokeAnswer(method, args));
  }

  push(name, payload) {
    const fn = this.handlers.get(name);
    if (fn) fn(payload);
  }

  fire(kind, ...args) {
    if (kind === 'close') this.state = 'Disconnected';
    for (const fn of this.callbacks[kind]) fn(...args);
  }
}

FakeHubConnection.answer = () => undefined;
FakeHubConnection.invokeAnswer = () => undefined;
