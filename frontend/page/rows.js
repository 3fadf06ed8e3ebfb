// The rows the program reported, held as plain objects: the table shows a filtered, sorted view of
// them, computed here in one pass so that a folder of thousands of files stays cheap to redraw.

export const STATE_WORDS = {
  queued: 'Waiting',
  working: 'Working',
  ready: 'Ready to apply',
  kept: 'Nothing smaller',
  applied: 'Applied',
  reverted: 'Reverted',
  failed: 'Failed',
  refused: 'Refused',
  skipped: 'Skipped',
  cancelled: 'Cancelled',
  stale: 'Changed on disk',
};

export const FILTERS = {
  all: () => true,
  ready: (r) => r.state === 'ready',
  applied: (r) => r.state === 'applied',
  pending: (r) => r.state === 'queued' || r.state === 'working',
  problems: (r) => r.state === 'failed' || r.state === 'refused' || r.state === 'stale' || r.state === 'cancelled',
};

const SORT_KEYS = {
  added: (r) => r.order,
  name: (r) => r.name.toLowerCase(),
  kind: (r) => r.kind || '',
  pixels: (r) => (r.width || 0) * (r.height || 0),
  frames: (r) => r.frames || 0,
  bytes_in: (r) => r.bytes_in || 0,
  bytes_out: (r) => (r.bytes_out === null || r.bytes_out === undefined ? Infinity : r.bytes_out),
  saving: (r) => (r.saving === null || r.saving === undefined ? -Infinity : r.saving),
  mode: (r) => r.mode || '',
  state: (r) => r.state,
  seconds: (r) => r.seconds || 0,
};

export function isDone(row) {
  return row.state !== 'queued' && row.state !== 'working';
}

export class RowStore {
  constructor() {
    this.byId = new Map();
    this.next = 0;
    this.filter = 'all';
    this.text = '';
    this.sortKey = 'added';
    this.sortDown = false;
    this.view = [];
    this.dirty = true;
    this.selected = new Set();
  }

  // Takes a row as the program sent it; returns true when it is new.
  put(row) {
    const old = this.byId.get(row.id);
    if (old) {
      row.order = old.order;
      row.previousRun = old.run;
      Object.assign(old, row);
    } else {
      row.order = this.next++;
      this.byId.set(row.id, row);
    }
    this.dirty = true;
    return !old;
  }

  remove(id) {
    this.byId.delete(id);
    this.selected.delete(id);
    this.dirty = true;
  }

  get(id) {
    return this.byId.get(id);
  }

  get size() {
    return this.byId.size;
  }

  setFilter(filter, text) {
    this.filter = filter;
    this.text = text.trim().toLowerCase();
    this.dirty = true;
  }

  setSort(key) {
    if (this.sortKey === key) this.sortDown = !this.sortDown;
    else {
      this.sortKey = key;
      this.sortDown = key === 'saving' || key === 'bytes_in' || key === 'seconds';
    }
    this.dirty = true;
  }

  // The rows to show, in order; recomputed only after a change.
  rows() {
    if (!this.dirty) return this.view;
    const keep = FILTERS[this.filter] || FILTERS.all;
    const text = this.text;
    const out = [];
    for (const row of this.byId.values()) {
      if (!keep(row)) continue;
      if (text && !row.name.toLowerCase().includes(text) && !(row.folder || '').toLowerCase().includes(text)) continue;
      out.push(row);
    }
    const key = SORT_KEYS[this.sortKey] || SORT_KEYS.added;
    const sign = this.sortDown ? -1 : 1;
    out.sort((a, b) => {
      const ka = key(a);
      const kb = key(b);
      if (ka < kb) return -sign;
      if (ka > kb) return sign;
      return a.order - b.order;
    });
    this.view = out;
    this.dirty = false;
    return out;
  }

  selectedRows() {
    const out = [];
    for (const id of this.selected) {
      const row = this.byId.get(id);
      if (row) out.push(row);
    }
    return out;
  }
}
