// The page of trimvex-ui: the row table kept in step with the program's stream of changes, the
// actions on rows, the work controls, the view's wiring and the undo history; the other parts of
// the page have their own modules.
import * as api from './api.js';
import { bytes, percent } from './format.js';
import { el } from './dom.js';
import { RowStore } from './rows.js';
import { BatchTable } from './table.js';
import { Viewer } from './viewer.js';
import { SettingsForm } from './settings.js';
import { SettingsPanel } from './settings_panel.js';
import { FolderBrowser } from './folder_browser.js';
import { JournalPanel } from './journal.js';
import { renderHelp } from './shortcuts.js';
import { notify, confirmDialog, closeConfirm, confirmOpen } from './notices.js';
import { addPaths, bindAdding } from './adding.js';
import { bindKeys } from './keyboard.js';

const $ = (selector) => document.querySelector(selector);

const store = new RowStore();
const app = { paused: false, totals: null, concurrency: { files: 1, background: false } };

// ---------- table ----------
const table = new BatchTable($('#table'), store, {
  open: (row) => viewer.open(row),
  action: (action, rows) => rowAction(action, rows),
  selection: () => updateSelection(),
  rendered: () => {},
});

// A row can be optimised again unless it is under way or its result is on disk (revert it first).
const rerunnable = (r) => r.state !== 'applied' && r.state !== 'queued' && r.state !== 'working';

function updateSelection() {
  const rows = store.selectedRows();
  const applicable = rows.filter((r) => r.state === 'ready' && !r.uploaded).length;
  $('#apply-selected').disabled = applicable === 0;
  $('#apply-selected').textContent = applicable ? 'Apply selected (' + applicable + ')' : 'Apply selected';
  $('#revert-selected').disabled = !rows.some((r) => r.state === 'applied');
  $('#rerun-selected').disabled = !rows.some(rerunnable);
  $('#remove-selected').disabled = rows.length === 0;
  let ready = 0, applied = 0;
  for (const row of store.byId.values()) {
    if (row.state === 'ready' && !row.uploaded) ready++;
    else if (row.state === 'applied') applied++;
  }
  $('#apply-all').disabled = ready === 0;
  $('#apply-all').textContent = ready ? 'Apply all (' + ready + ')' : 'Apply all';
  $('#revert-all').disabled = applied === 0;
}

function renderTotals() {
  const t = app.totals;
  if (!t) return;
  const files = t.files || 0;
  const done = t.done || 0;
  $('#progress-bar').style.width = (files ? (done / files) * 100 : 0) + '%';
  $('#progress-bar').parentElement.classList.toggle('complete', files > 0 && done === files);
  const parts = [files + (files === 1 ? ' file' : ' files'), done + ' done'];
  if (t.working) parts.push(t.working + ' working');
  if (t.queued) parts.push(t.queued + ' waiting');
  if (t.failed) parts.push(t.failed + ' failed');
  if (app.paused) parts.push('paused');
  $('#totals-files').textContent = parts.join(' · ');
  $('#totals-files').dataset.files = files;
  $('#totals-files').dataset.done = done;
  const saved = t.saved !== undefined ? t.saved : (t.bytes_in || 0) - (t.bytes_out || 0);
  $('#totals-bytes').textContent = 'Before ' + bytes(t.bytes_in || 0) + ' → after ' + bytes(t.bytes_out || 0) +
    ' · saved ' + bytes(saved) + (t.bytes_in ? ' (' + percent(saved / t.bytes_in) + ')' : '');
  $('#totals-bytes').dataset.bytesIn = t.bytes_in || 0;
  $('#totals-bytes').dataset.bytesOut = t.bytes_out || 0;
  $('#totals-disk').textContent = 'On disk ' + bytes(t.disk_in || 0) + ' → ' + bytes(t.disk_out || 0);
  $('#totals-applied').textContent = t.applied_saved ? 'Applied so far: ' + bytes(t.applied_saved) + ' saved' : 'Nothing applied yet';
  document.title = (files && done < files ? '(' + Math.floor((done / files) * 100) + '%) ' : '') + 'trimvex';
}

// ---------- rows from the program ----------
function putRow(row) {
  store.put(row);
  table.schedule();
  const shown = store.get(row.id);
  if (viewer.isOpen) viewer.rowChanged(shown);
  scheduleSelection();
}

let selectionPending = false;
function scheduleSelection() {
  if (selectionPending) return;
  selectionPending = true;
  requestAnimationFrame(() => {
    selectionPending = false;
    updateSelection();
  });
}

function onEvent(event) {
  switch (event.type) {
    case 'row':
      if (event.row) putRow(event.row);
      break;
    case 'removed':
      for (const id of event.ids || []) store.remove(id);
      table.schedule();
      break;
    case 'totals':
      app.totals = event.totals;
      renderTotals();
      break;
    case 'journal':
      journal.update(event.journal);
      if (journal.isOpen) journal.load();
      break;
    case 'notice':
      notify(event.text);
      if (/journal|history|oldest/i.test(event.text || '')) journal.showNotice(event.text);
      break;
    default:
      break;
  }
}

const stream = new api.EventStream(onEvent, (status) => {
  const badge = $('#connection');
  badge.dataset.status = status;
  badge.textContent = { live: 'connected', reconnecting: 'reconnecting…', refused: 'key refused' }[status] || status;
  if (status === 'refused') {
    // A new start of the program has a new key: this page can no longer talk to it.
    $('#no-token p').textContent = 'trimvex-ui no longer accepts this page (it was started again). ' +
      'Open the address it printed when it started.';
    $('#no-token').hidden = false;
  }
}, () => resync());

async function loadRows(known) {
  let from = 0;
  let seq = 0;
  for (;;) {
    const page = await api.get('/api/rows?from=' + from + '&count=500');
    for (const row of page.rows) {
      store.put(row);
      if (known) known.add(row.id);
    }
    seq = page.seq;
    from += page.rows.length;
    table.schedule();
    if (!page.rows.length || from >= page.total) break;
  }
  return seq;
}

// After a break in the stream: the whole state again. Rows the program no longer has (it was
// restarted, or they were removed meanwhile) leave the table.
async function resync() {
  const state = await api.get('/api/state');
  applyState(state);
  const known = new Set();
  const seq = await loadRows(known);
  for (const id of [...store.byId.keys()]) if (!known.has(id)) store.remove(id);
  table.changed();
  if (viewer.isOpen && viewer.row && !store.get(viewer.row.id)) viewer.close();
  return Math.max(state.seq || 0, seq || 0);
}

function applyState(state) {
  settingsPanel.setState(state);
  if (state.paused !== undefined) {
    app.paused = !!state.paused;
    $('#pause-button').textContent = app.paused ? 'Resume' : 'Pause';
    $('#pause-button').classList.toggle('primary', app.paused);
  }
  if (state.concurrency) {
    app.concurrency = state.concurrency;
    renderConcurrency();
  }
  if (state.journal) journal.update(state.journal);
  if (state.totals) {
    app.totals = state.totals;
    renderTotals();
  }
}

// ---------- actions on rows ----------
function summarise(verb, results) {
  const failed = results.filter((r) => r.error);
  const ok = results.length - failed.length;
  for (const r of results) {
    const row = store.get(r.id);
    if (row && r.state) {
      row.state = r.state;
      if (r.error) row.reason = r.error;
      store.dirty = true;
    }
  }
  table.changed();
  if (viewer.isOpen && viewer.row) viewer.rowChanged(viewer.row);
  if (ok) notify(verb + ' ' + ok + (ok === 1 ? ' file.' : ' files.'));
  for (const r of failed.slice(0, 3)) {
    const row = store.get(r.id);
    notify((row ? row.name + ': ' : '') + r.error, 'error');
  }
  if (failed.length > 3) notify((failed.length - 3) + ' more could not be ' + verb.toLowerCase() + '.', 'error');
}

async function call(path, body, verb) {
  try {
    const answer = await api.post(path, body);
    if (answer && answer.results) summarise(verb, answer.results);
    return answer;
  } catch (error) {
    notify(verb + ' failed: ' + error.message, 'error');
    return null;
  }
}

async function download(row) {
  try {
    const blob = await api.blob('/api/file/' + row.id + '/result');
    const url = URL.createObjectURL(blob);
    const a = el('a', { href: url, download: row.name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  } catch (error) {
    notify('Download failed: ' + error.message, 'error');
  }
}

async function rowAction(action, rows) {
  const ids = (pick) => rows.filter(pick).map((r) => r.id);
  switch (action) {
    case 'apply': {
      const list = ids((r) => r.state === 'ready' && !r.uploaded);
      if (list.length) await call('/api/apply', { ids: list }, 'Applied');
      break;
    }
    case 'revert': {
      const list = ids((r) => r.state === 'applied');
      if (list.length) await call('/api/revert', { ids: list }, 'Reverted');
      break;
    }
    case 'rerun': {
      // Each row keeps its own settings: rows with the same override go in one call.
      const groups = new Map();
      for (const row of rows.filter(rerunnable)) {
        const key = row.settings ? JSON.stringify(row.settings) : '';
        if (!groups.has(key)) groups.set(key, []);
        groups.get(key).push(row.id);
      }
      for (const [key, list] of groups) await call('/api/rerun', { ids: list, settings: key ? JSON.parse(key) : null }, 'Re-run');
      break;
    }
    case 'download':
      for (const row of rows) if (row.uploaded && row.state === 'ready') await download(row);
      break;
    case 'remove': {
      const list = rows.map((r) => r.id);
      if (!list.length) break;
      const answer = await call('/api/remove', { ids: list }, 'Removed');
      if (answer) {
        for (const id of list) store.remove(id);
        table.changed();
      }
      break;
    }
    default:
      break;
  }
}

$('#apply-selected').addEventListener('click', () => rowAction('apply', store.selectedRows()));
$('#revert-selected').addEventListener('click', () => rowAction('revert', store.selectedRows()));
$('#rerun-selected').addEventListener('click', () => rowAction('rerun', store.selectedRows()));
$('#remove-selected').addEventListener('click', () => rowAction('remove', store.selectedRows()));
$('#apply-all').addEventListener('click', async () => {
  const count = [...store.byId.values()].filter((r) => r.state === 'ready' && !r.uploaded).length;
  if (!count) return;
  if (await confirmDialog('Write all ' + count + ' ready results to disk? Each original is kept in the undo history.', 'Apply all'))
    await call('/api/apply', { all: true }, 'Applied');
});
$('#revert-all').addEventListener('click', async () => {
  const count = [...store.byId.values()].filter((r) => r.state === 'applied').length;
  if (count && await confirmDialog('Put back the originals of all ' + count + ' applied files?', 'Revert all'))
    await call('/api/revert', { all: true }, 'Reverted');
});

// ---------- adding files ----------
const browser = new FolderBrowser($('#browser-dialog'), { add: addPaths, notify });
$('#browse-button').addEventListener('click', () => browser.open());
bindAdding({ openBrowser: () => browser.open(), putRow });

// ---------- work controls ----------
function renderConcurrency() {
  const select = $('#files-at-once');
  const most = Math.max(app.concurrency.most || 0, app.concurrency.files || 1) || navigator.hardwareConcurrency || 4;
  if (select.options.length !== most) {
    select.replaceChildren(...Array.from({ length: most }, (_, i) => el('option', { value: i + 1 }, String(i + 1))));
  }
  select.value = String(app.concurrency.files || 1);
  $('#background').checked = !!app.concurrency.background;
}

async function setConcurrency() {
  const body = { files: Number($('#files-at-once').value), background: $('#background').checked };
  try {
    await api.post('/api/concurrency', body);
    app.concurrency = Object.assign(app.concurrency, body);
  } catch (error) {
    notify('Cannot change it: ' + error.message, 'error');
    renderConcurrency();
  }
}
$('#files-at-once').addEventListener('change', setConcurrency);
$('#background').addEventListener('change', setConcurrency);

async function pauseResume() {
  const action = app.paused ? 'resume' : 'pause';
  try {
    await api.post('/api/control', { action });
    applyState({ paused: action === 'pause' });
    renderTotals();
  } catch (error) {
    notify('Cannot ' + action + ': ' + error.message, 'error');
  }
}
$('#pause-button').addEventListener('click', pauseResume);
$('#cancel-button').addEventListener('click', async () => {
  if (!app.totals || !(app.totals.queued || app.totals.working)) {
    notify('Nothing is waiting or working.');
    return;
  }
  if (await confirmDialog('Stop the files not yet done? Results already made stay, and nothing is written.', 'Stop them'))
    call('/api/control', { action: 'cancel' }, 'Cancelled');
});

// ---------- settings ----------
const settingsPanel = new SettingsPanel();

// ---------- the view ----------
const viewer = new Viewer($('#viewer'), {
  closed: () => $('#table .tbody').focus({ preventScroll: true }),
  neighbour: (row, delta) => table.neighbour(row, delta),
  info: (row) => showOverride(row),
});

const overrideForm = new SettingsForm($('#override-form'), { compact: true, onChange: (settings) => rerunShown(settings) });
let overrideTimer = null;

function showOverride(row) {
  overrideForm.set(row.settings || settingsPanel.settings);
  $('#override-note').textContent = row.settings
    ? 'This image has its own settings. A change optimises it again.'
    : 'Uses the batch settings. A change gives this image its own and optimises it again.';
  $('#override-clear').hidden = !row.settings;
  const locked = row.state === 'applied';
  $('#override-form').classList.toggle('locked', locked);
  $('#override-form').querySelectorAll('input, select, button').forEach((n) => { n.disabled = locked; });
  if (locked) $('#override-note').textContent = 'Applied: revert it to try other settings.';
}

function rerunShown(settings) {
  const row = viewer.row;
  if (!row) return;
  clearTimeout(overrideTimer);
  overrideTimer = setTimeout(async () => {
    try {
      await api.post('/api/rerun', { ids: [row.id], settings });
      row.settings = settings;
      row.state = 'queued';
      viewer.rowChanged(row);
    } catch (error) {
      notify('Cannot re-run it: ' + error.message, 'error');
    }
  }, 350);
}

$('#override-clear').addEventListener('click', () => rerunShown(null));
$('#viewer [data-act=apply]').addEventListener('click', () => viewer.row && rowAction('apply', [viewer.row]));
$('#viewer [data-act=revert]').addEventListener('click', () => viewer.row && rowAction('revert', [viewer.row]));
$('#viewer [data-act=download]').addEventListener('click', () => viewer.row && download(viewer.row));
$('#viewer .play').addEventListener('click', () => viewer.playPause());
$('#viewer .frame-prev').addEventListener('click', () => viewer.stepFrame(-1));
$('#viewer .frame-next').addEventListener('click', () => viewer.stepFrame(1));
$('#diff-boost').addEventListener('change', (e) => {
  viewer.boost = e.target.checked;
  viewer.draw();
});

// ---------- undo history ----------
const journal = new JournalPanel($('#journal-panel'), {
  notify,
  confirm: confirmDialog,
  reverted: (results) => summarise('Reverted', results),
});
$('#journal-button').addEventListener('click', () => journal.toggle());

// ---------- quitting ----------
$('#quit-button').addEventListener('click', async () => {
  const waiting = app.totals ? (app.totals.queued || 0) + (app.totals.working || 0) : 0;
  const ready = [...store.byId.values()].filter((r) => r.state === 'ready').length;
  const lost = [];
  if (ready) lost.push(ready + (ready === 1 ? ' result not applied' : ' results not applied'));
  if (waiting) lost.push(waiting + (waiting === 1 ? ' file not done' : ' files not done'));
  const text = 'End trimvex-ui?' + (lost.length ? ' ' + lost.join(' and ') + ' will be dropped (your files stay as they are).' : '') +
    ' Applied files keep their originals in the undo history.';
  if (!(await confirmDialog(text, 'End it'))) return;
  try {
    await api.post('/api/quit', {});
  } catch (error) {
    notify('Cannot end it: ' + error.message, 'error');
    return;
  }
  stream.stop();
  $('#no-token h1').textContent = 'trimvex-ui has ended';
  $('#no-token p').textContent = 'You can close this tab. Start trimvex-ui again to go on; the undo history is kept.';
  $('#no-token').hidden = false;
});

// ---------- help and keys ----------
renderHelp($('#help .help-columns'));
const help = $('#help');
$('#help-button').addEventListener('click', () => { help.hidden = !help.hidden; });
help.querySelector('[data-close]').addEventListener('click', () => { help.hidden = true; });
help.addEventListener('click', (e) => { if (e.target === help) help.hidden = true; });

function closeTop() {
  if (confirmOpen()) closeConfirm(false);
  else if (!help.hidden) help.hidden = true;
  else if (browser.isOpen) browser.close();
  else if (viewer.isOpen) viewer.close();
  else if (journal.isOpen) journal.close();
  else return false;
  return true;
}

bindKeys({ viewer, table, store, browser, journal, help, rowAction, pauseResume, closeTop });

// ---------- filter ----------
function applyFilter(kind) {
  const filter = kind || store.filter;
  $('#filter-buttons').querySelectorAll('button').forEach((b) => b.setAttribute('aria-pressed', b.dataset.filter === filter));
  store.setFilter(filter, $('#filter-text').value);
  table.schedule();
}
$('#filter-text').addEventListener('input', () => applyFilter());
$('#filter-buttons').addEventListener('click', (e) => {
  const button = e.target.closest('[data-filter]');
  if (button) applyFilter(button.dataset.filter);
});

// ---------- start ----------
async function start() {
  if (!api.takeToken()) {
    $('#no-token').hidden = false;
    document.body.classList.add('blocked');
    return;
  }
  try {
    const state = await api.get('/api/state');
    applyState(state);
    const seq = await loadRows();
    updateSelection();
    stream.start(Math.max(state.seq || 0, seq || 0));
    document.body.dataset.ready = 'true';
  } catch (error) {
    $('#no-token').hidden = false;
    $('#no-token p').textContent = error.status === 403
      ? 'The program refused this page\'s key. Open the address trimvex-ui printed when it started.'
      : 'Cannot reach trimvex-ui: ' + error.message;
    document.body.classList.add('blocked');
  }
}

// An address with a key opened in this same tab changes only the fragment, which loads nothing:
// start again with the new key (it is taken out of the address bar at once).
window.addEventListener('hashchange', () => {
  if (/(?:^#|&)token=/.test(location.hash)) location.reload();
});

start();
