// The batch table. Only the rows in sight exist in the page (a pool of row elements moved as the
// list scrolls), and all drawing waits for the next animation frame, so thousands of rows and a
// burst of updates from the program cost one redraw of a screenful.
import { bytes, exactBytes, percent, seconds } from './format.js';
import { el } from './dom.js';
import { STATE_WORDS, isDone } from './rows.js';

const ROW_HEIGHT = 34;

const COLUMNS = [
  { key: 'select', label: '' },
  { key: 'name', label: 'Name', sort: 'name' },
  { key: 'kind', label: 'Kind', sort: 'kind' },
  { key: 'pixels', label: 'Pixels', sort: 'pixels', numeric: true },
  { key: 'frames', label: 'Frames', sort: 'frames', numeric: true },
  { key: 'bytes_in', label: 'Before', sort: 'bytes_in', numeric: true },
  { key: 'bytes_out', label: 'After', sort: 'bytes_out', numeric: true },
  { key: 'saving', label: 'Saved', sort: 'saving', numeric: true },
  { key: 'mode', label: 'What was done', sort: 'mode' },
  { key: 'state', label: 'Status', sort: 'state' },
  { key: 'seconds', label: 'Time', sort: 'seconds', numeric: true },
  { key: 'actions', label: '' },
];

function kindWord(row) {
  switch (row.kind) {
    case 'png': return 'PNG';
    case 'apng': return 'APNG';
    case 'jpeg': return 'JPEG';
    case 'webp': return 'WebP';
    default: return row.kind ? '?' : '';
  }
}

function actionFor(row) {
  if (row.state === 'ready') return row.uploaded ? ['download', 'Download'] : ['apply', 'Apply'];
  if (row.state === 'applied') return ['revert', 'Revert'];
  if (row.state === 'stale' || row.state === 'failed' || row.state === 'cancelled') return ['rerun', 'Re-run'];
  return null;
}

export class BatchTable {
  constructor(root, store, handlers) {
    this.root = root;
    this.store = store;
    this.handlers = handlers;
    this.focusId = null;
    this.anchorId = null;
    this.pool = [];
    this.scheduled = false;
    this.head = root.querySelector('.thead');
    this.body = root.querySelector('.tbody');
    this.spacer = this.body.querySelector('.spacer');
    this.emptyNote = root.querySelector('.empty');
    this.noMatch = root.querySelector('.no-match');
    this.buildHead();
    this.body.addEventListener('scroll', () => this.schedule(), { passive: true });
    new ResizeObserver(() => this.schedule()).observe(this.body);
    this.body.addEventListener('click', (e) => this.onClick(e));
    this.body.addEventListener('dblclick', (e) => {
      const row = this.rowOf(e.target);
      if (row && !e.target.closest('button, input')) this.handlers.open(row);
    });
  }

  buildHead() {
    for (const column of COLUMNS) {
      let cell;
      if (column.key === 'select') {
        this.selectAll = el('input', { type: 'checkbox', 'aria-label': 'Select all shown rows', title: 'Select all shown rows (Ctrl+A)' });
        this.selectAll.addEventListener('change', () => this.selectAllShown(this.selectAll.checked));
        cell = el('div', { class: 'th c-select' }, this.selectAll);
      } else if (column.sort) {
        cell = el('div', { class: 'th c-' + column.key + (column.numeric ? ' num' : '') },
          el('button', { type: 'button', class: 'sort', dataset: { sort: column.sort }, title: 'Sort by ' + column.label.toLowerCase(),
            onclick: () => { this.store.setSort(column.sort); this.schedule(); } }, column.label));
      } else {
        cell = el('div', { class: 'th c-' + column.key }, column.label);
      }
      this.head.append(cell);
    }
  }

  makeRow() {
    const cells = {};
    const node = el('div', { class: 'tr', role: 'row' });
    for (const column of COLUMNS) {
      const cell = el('div', { class: 'td c-' + column.key + (column.numeric ? ' num' : ''), role: 'gridcell' });
      cells[column.key] = cell;
      node.append(cell);
    }
    cells.checkbox = el('input', { type: 'checkbox', 'aria-label': 'Select' });
    cells.select.append(cells.checkbox);
    cells.nameText = el('span', { class: 'name-text' });
    cells.folderText = el('span', { class: 'folder-text' });
    cells.name.append(cells.nameText, cells.folderText);
    cells.stateText = el('span', { class: 'badge' });
    cells.reasonText = el('span', { class: 'reason' });
    cells.state.append(cells.stateText, cells.reasonText);
    cells.view = el('button', { type: 'button', class: 'small ghost', dataset: { action: 'view' }, title: 'Before and after (Enter)' }, 'View');
    cells.act = el('button', { type: 'button', class: 'small' });
    cells.actions.append(cells.view, cells.act);
    this.body.append(node);
    return { node, cells, id: null, key: '' };
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => {
      this.scheduled = false;
      this.render();
    });
  }

  render() {
    const rows = this.store.rows();
    this.spacer.style.height = rows.length * ROW_HEIGHT + 'px';
    this.emptyNote.hidden = this.store.size > 0;
    this.noMatch.hidden = this.store.size === 0 || rows.length > 0;
    const top = this.body.scrollTop;
    const height = this.body.clientHeight || 600;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - 3);
    const count = Math.ceil(height / ROW_HEIGHT) + 7;
    while (this.pool.length < count) this.pool.push(this.makeRow());
    for (let i = 0; i < this.pool.length; i++) {
      const slot = this.pool[i];
      const row = rows[first + i];
      if (!row || i >= count) {
        if (!slot.node.hidden) slot.node.hidden = true;
        slot.id = null;
        continue;
      }
      slot.node.hidden = false;
      slot.node.style.transform = 'translateY(' + (first + i) * ROW_HEIGHT + 'px)';
      this.fill(slot, row);
    }
    for (const button of this.head.querySelectorAll('.sort')) {
      const on = button.dataset.sort === this.store.sortKey;
      button.dataset.order = on ? (this.store.sortDown ? 'down' : 'up') : '';
      button.parentElement.setAttribute('aria-sort', on ? (this.store.sortDown ? 'descending' : 'ascending') : 'none');
    }
    const shown = rows.length;
    let selectedShown = 0;
    if (this.store.selected.size) for (const row of rows) if (this.store.selected.has(row.id)) selectedShown++;
    this.selectAll.checked = shown > 0 && selectedShown === shown;
    this.selectAll.indeterminate = selectedShown > 0 && selectedShown < shown;
    this.handlers.rendered(rows);
  }

  fill(slot, row) {
    const selected = this.store.selected.has(row.id);
    const focused = this.focusId === row.id;
    const key = [row.id, row.state, row.bytes_out, row.mode, row.reason, row.seconds, row.width, row.frames, row.kind,
      row.bytes_in, row.saving, selected, focused, row.name, row.uploaded, !!row.settings].join('|');
    if (slot.id === row.id && slot.key === key) return;
    slot.id = row.id;
    slot.key = key;
    const c = slot.cells;
    slot.node.dataset.id = row.id;
    slot.node.dataset.state = row.state;
    slot.node.classList.toggle('selected', selected);
    slot.node.classList.toggle('focused', focused);
    slot.node.setAttribute('aria-selected', selected ? 'true' : 'false');
    c.checkbox.checked = selected;
    c.nameText.textContent = row.name;
    c.folderText.textContent = row.uploaded ? 'dropped file, in memory' : row.folder || '';
    c.name.title = row.uploaded ? row.name + ' (dropped: the file on your disk is not changed)' : row.path || row.name;
    c.kind.textContent = kindWord(row);
    c.pixels.textContent = row.width ? row.width + '×' + row.height : '';
    c.frames.textContent = row.frames > 1 ? String(row.frames) : row.frames === 1 ? '1' : '';
    c.bytes_in.textContent = bytes(row.bytes_in);
    c.bytes_in.title = exactBytes(row.bytes_in);
    const done = isDone(row);
    c.bytes_out.textContent = done && row.bytes_out !== null && row.bytes_out !== undefined ? bytes(row.bytes_out) : '';
    c.bytes_out.title = exactBytes(row.bytes_out);
    c.saving.textContent = row.saving ? percent(row.saving) : done && row.saving === 0 ? '0%' : '';
    c.saving.classList.toggle('good', row.saving > 0);
    c.mode.textContent = row.mode || '';
    c.mode.title = (row.mode || '') + (row.lossless ? ' (every pixel kept)' : row.lossless === false && row.mode ? ' (pixels may differ)' : '');
    c.mode.classList.toggle('lossy', row.lossless === false && !!row.mode && row.state !== 'kept');
    c.stateText.textContent = STATE_WORDS[row.state] || row.state;
    c.stateText.className = 'badge s-' + row.state;
    c.reasonText.textContent = row.reason || '';
    c.state.title = (STATE_WORDS[row.state] || row.state) + (row.reason ? ': ' + row.reason : '');
    c.seconds.textContent = done ? seconds(row.seconds) : '';
    c.view.hidden = !(done && row.kind && row.kind !== 'unknown' && row.kind !== 'webp');
    const action = actionFor(row);
    c.act.hidden = !action;
    if (action) {
      c.act.dataset.action = action[0];
      c.act.textContent = action[1];
      c.act.className = 'small' + (action[0] === 'apply' || action[0] === 'download' ? ' primary' : '');
    }
    if (row.settings) slot.node.classList.add('override');
    else slot.node.classList.remove('override');
  }

  rowOf(target) {
    const node = target.closest('.tr');
    return node && node.dataset.id !== undefined ? this.store.get(Number(node.dataset.id)) : null;
  }

  onClick(event) {
    const row = this.rowOf(event.target);
    if (!row) return;
    const button = event.target.closest('button[data-action]');
    if (button) {
      if (button.dataset.action === 'view') this.handlers.open(row);
      else this.handlers.action(button.dataset.action, [row]);
      return;
    }
    if (event.target.matches('input[type=checkbox]')) {
      this.toggle(row.id, event.target.checked);
      this.focusId = this.anchorId = row.id;
    } else if (event.shiftKey && this.anchorId !== null) {
      this.selectRange(this.anchorId, row.id);
      this.focusId = row.id;
    } else if (event.ctrlKey || event.metaKey) {
      this.toggle(row.id, !this.store.selected.has(row.id));
      this.focusId = this.anchorId = row.id;
    } else {
      this.store.selected.clear();
      this.store.selected.add(row.id);
      this.focusId = this.anchorId = row.id;
    }
    this.body.focus({ preventScroll: true });
    this.changed();
  }

  toggle(id, on) {
    if (on) this.store.selected.add(id);
    else this.store.selected.delete(id);
  }

  selectRange(fromId, toId) {
    const rows = this.store.rows();
    const a = rows.findIndex((r) => r.id === fromId);
    const b = rows.findIndex((r) => r.id === toId);
    if (a < 0 || b < 0) return;
    this.store.selected.clear();
    for (let i = Math.min(a, b); i <= Math.max(a, b); i++) this.store.selected.add(rows[i].id);
  }

  selectAllShown(on) {
    this.store.selected.clear();
    if (on) for (const row of this.store.rows()) this.store.selected.add(row.id);
    this.changed();
  }

  changed() {
    for (const slot of this.pool) slot.key = '';
    this.schedule();
    this.handlers.selection();
  }

  focused() {
    return this.focusId === null ? null : this.store.get(this.focusId);
  }

  // Keyboard cursor: moves the focus by delta rows (Shift extends the selection).
  move(delta, extend) {
    const rows = this.store.rows();
    if (!rows.length) return;
    let index = rows.findIndex((r) => r.id === this.focusId);
    index = index < 0 ? (delta > 0 ? 0 : rows.length - 1) : Math.max(0, Math.min(rows.length - 1, index + delta));
    const row = rows[index];
    this.focusId = row.id;
    if (extend && this.anchorId !== null) this.selectRange(this.anchorId, row.id);
    else {
      this.anchorId = row.id;
      this.store.selected.clear();
      this.store.selected.add(row.id);
    }
    this.reveal(index);
    this.changed();
  }

  reveal(index) {
    const top = index * ROW_HEIGHT;
    if (top < this.body.scrollTop) this.body.scrollTop = top;
    else if (top + ROW_HEIGHT > this.body.scrollTop + this.body.clientHeight)
      this.body.scrollTop = top + ROW_HEIGHT - this.body.clientHeight;
  }

  // Rows next to the given one in the table's order (the view's previous/next file).
  neighbour(row, delta) {
    const rows = this.store.rows();
    const index = rows.findIndex((r) => r.id === row.id);
    for (let i = index + delta; i >= 0 && i < rows.length; i += delta) {
      if (isDone(rows[i]) && rows[i].kind && rows[i].kind !== 'unknown' && rows[i].kind !== 'webp') return rows[i];
    }
    return null;
  }
}
