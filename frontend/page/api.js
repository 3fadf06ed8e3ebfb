// Talks to the program that served this page. The key it needs arrives once in the address's
// fragment; it is kept in this module only (never in storage) and taken out of the address bar
// so that it is not left in the history, a bookmark or a screenshot.

let token = '';

export function takeToken() {
  const match = /(?:^#|&)token=([A-Za-z0-9_\-.~%]+)/.exec(location.hash);
  if (match) token = decodeURIComponent(match[1]);
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  return token !== '';
}

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

async function errorFrom(response) {
  let reason = response.statusText || 'request failed';
  try {
    const body = await response.json();
    if (body && body.error) reason = body.error;
  } catch (_) { /* not JSON: keep the status text */ }
  return new ApiError(response.status, reason);
}

function headers(extra) {
  return Object.assign({ 'X-Trimvex-Token': token }, extra || {});
}

export async function get(path, options) {
  const response = await fetch(path, {
    headers: headers(), cache: 'no-store', referrerPolicy: 'no-referrer',
    signal: options && options.signal,
  });
  if (!response.ok) throw await errorFrom(response);
  return response.json();
}

export async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST', headers: headers({ 'Content-Type': 'application/json' }),
    body: JSON.stringify(body === undefined ? {} : body), cache: 'no-store', referrerPolicy: 'no-referrer',
  });
  if (!response.ok) throw await errorFrom(response);
  return response.json();
}

// Image bytes of a row (original, result, diff.png): fetched with the key, as a Blob.
export async function blob(path, options) {
  const response = await fetch(path, {
    headers: headers(), cache: 'no-store', referrerPolicy: 'no-referrer',
    signal: options && options.signal,
  });
  if (!response.ok) throw await errorFrom(response);
  return response.blob();
}

// The program's stream of changes: one JSON object a line. EventSource cannot send the key, so
// this reads a fetch body. On a break it reconnects from the last sequence number it saw, waiting
// longer each time; a stream that stays silent past its pings is taken as broken.
export class EventStream {
  // resync() is called after every break, before the stream is opened again: it reads the whole
  // state afresh and returns the sequence number to go on from (the program may have been
  // restarted, or have dropped what it had to hold for a slow reader).
  constructor(onEvent, onStatus, resync) {
    this.onEvent = onEvent;
    this.onStatus = onStatus;
    this.resync = resync;
    this.broken = false;
    this.seq = 0;
    this.stopped = false;
    this.delay = 250;
    this.controller = null;
    this.silence = null;
  }

  start(seq) {
    this.seq = seq;
    this.stopped = false;
    this.loop();
  }

  stop() {
    this.stopped = true;
    if (this.controller) this.controller.abort();
  }

  watch() {
    clearTimeout(this.silence);
    this.silence = setTimeout(() => { if (this.controller) this.controller.abort(); }, 40000);
  }

  async loop() {
    while (!this.stopped) {
      this.controller = new AbortController();
      try {
        if (this.broken) {
          this.seq = await this.resync();
          this.broken = false;
        }
        const response = await fetch('/api/events?since=' + this.seq, {
          headers: headers(), cache: 'no-store', referrerPolicy: 'no-referrer', signal: this.controller.signal,
        });
        if (!response.ok) throw await errorFrom(response);
        this.onStatus('live');
        this.delay = 250;
        this.watch();
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let pending = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          this.watch();
          pending += decoder.decode(value, { stream: true });
          let end;
          while ((end = pending.indexOf('\n')) >= 0) {
            const line = pending.slice(0, end).trim();
            pending = pending.slice(end + 1);
            if (!line) continue;
            let event;
            try { event = JSON.parse(line); } catch (_) { continue; }
            if (typeof event.seq === 'number' && event.seq > this.seq) this.seq = event.seq;
            if (event.type !== 'ping') this.onEvent(event);
          }
        }
      } catch (error) {
        if (error instanceof ApiError && error.status === 403) {
          this.onStatus('refused');
          this.stopped = true;
          break;
        }
      } finally {
        clearTimeout(this.silence);
      }
      if (this.stopped) break;
      this.broken = true;
      this.onStatus('reconnecting');
      await new Promise((resolve) => setTimeout(resolve, this.delay));
      this.delay = Math.min(this.delay * 2, 5000);
    }
  }
}
