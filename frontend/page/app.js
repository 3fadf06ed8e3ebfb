// The page of trimvex-ui: wires the table, the view, the settings and the undo history to the
// program's calls and its stream of changes.
import * as api from './api.js';
import { bytes, percent, el } from './format.js';
import { RowStore } from './rows.js';
import { BatchTable } from './table.js';
import { Viewer } from './viewer.js';
import { SettingsForm } from './settings.js';
import { FolderBrowser } from './folder_browser.js';
import { JournalPanel } from './journal.js';
import { renderHelp, typing } from './shortcuts.js';

const $ = (selector) => document.querySelector(selector);
const UPLOAD_LIMIT = 64 * 1024 * 1024;  // base64 bytes of one upload request

const store = new RowStore();
const app = { settings: {}, presets: [], applyWhenDone: false, paused: false, totals: null, concurrency: { files: 1, background: false } };

// ---------- notices ----------
function notify(text, kind) {
  const toast = el('div', { class: 'toast' + (kind ? ' ' + kind : ''), role: kind === 'error' ? 'alert' : 'status' }, text);
  $('#toasts').append(toast);
  setTimeout(() => toast.classList.add('leaving'), kind === 'error' ? 9000 : 5000);
  setTimeout(() => toast.remove(), kind === 'error' ? 9600 : 5600);
}

let confirmResolve = null;
function confirmDialog(text, yes) {
  const box = $('#confirm');
  $('#confirm-text').textContent = text;
  box.querySelector('.confirm-yes').textContent = yes || 'Yes';
  box.hidden = false;
  box.querySelector('.confirm-yes').focus();
  return new Promise((resolve) => { confirmResolve = resolve; });
}
function closeConfirm(answer) {
  $('#confirm').hidden = true;
  if (confirmResolve) confirmResolve(answer);
  confirmResolve = null;
}
$('#confirm .confirm-yes').addEventListener('click', () => closeConfirm(true));
$('#confirm .confirm-no').addEventListener('click', () => closeConfirm(false));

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
  if (state.settings) {
    app.settings = state.settings;
    settingsForm.set(state.settings);
    updateCommandLine();
  }
  if (state.presets) {
    app.presets = state.presets;
    renderPresets();
  }
  if (state.apply_when_done !== undefined) {
    app.applyWhenDone = !!state.apply_when_done;
    $('#apply-when-done').checked = app.applyWhenDone;
  }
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
// "~" as a shell reads it: the home folder, which the program's folder browser starts in.
let homeFolder = null;
async function expandHome(paths) {
  if (!paths.some((p) => p === '~' || /^~[\\/]/.test(p))) return paths;
  if (homeFolder === null) homeFolder = (await api.get('/api/browse')).path;
  return paths.map((p) => (p === '~' || /^~[\\/]/.test(p) ? homeFolder.replace(/[\\/]$/, '') + p.slice(1) : p));
}

async function addPaths(given) {
  try {
    const paths = await expandHome(given);
    const answer = await api.post('/api/add', { paths });
    for (const e of answer.errors || []) notify(e.path + ': ' + e.error, 'error');
    if (answer.added) notify('Adding ' + paths.length + (paths.length === 1 ? ' path' : ' paths') + '; rows appear as files are found.');
    return (answer.errors || []).length === 0;
  } catch (error) {
    notify('Cannot add: ' + error.message, 'error');
    return false;
  }
}

$('#add-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const input = $('#add-path');
  const paths = input.value.split('\n').map((p) => p.trim()).filter(Boolean);
  if (!paths.length) {
    browser.open();
    return;
  }
  if (await addPaths(paths)) input.value = '';
});

const browser = new FolderBrowser($('#browser-dialog'), { add: addPaths, notify });
$('#browse-button').addEventListener('click', () => browser.open());

function readBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function upload(files) {
  for (const file of files) {
    if (Math.ceil(file.size / 3) * 4 + 1024 > UPLOAD_LIMIT) {
      notify(file.name + ' is too large to drop (up to 48 MB); add it by its path instead.', 'error');
      continue;
    }
    try {
      const answer = await api.post('/api/upload', { name: file.name, data: await readBase64(file) });
      if (answer.row) putRow(answer.row);
    } catch (error) {
      notify(file.name + ': ' + error.message, 'error');
    }
  }
}

let dragDepth = 0;
const carriesFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
window.addEventListener('dragenter', (e) => {
  if (!carriesFiles(e)) return;
  dragDepth++;
  $('#drop-overlay').hidden = false;
});
window.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (!dragDepth) $('#drop-overlay').hidden = true;
});
window.addEventListener('dragover', (e) => { if (carriesFiles(e)) e.preventDefault(); });
window.addEventListener('drop', (e) => {
  if (!carriesFiles(e)) return;
  e.preventDefault();
  dragDepth = 0;
  $('#drop-overlay').hidden = true;
  const files = [...e.dataTransfer.files].filter((f) => f.size > 0);
  if (files.length) {
    notify('Optimising ' + files.length + (files.length === 1 ? ' dropped file' : ' dropped files') + ' in memory; your files on disk are not changed.');
    upload(files);
  }
});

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
const settingsForm = new SettingsForm($('#settings-form'), { onChange: () => saveSettings(false) });

async function saveSettings(rerun) {
  const body = { settings: settingsForm.get(), apply_when_done: $('#apply-when-done').checked };
  if (rerun) body.rerun = true;
  try {
    await api.post('/api/settings', body);
    app.settings = body.settings;
    app.applyWhenDone = body.apply_when_done;
  } catch (error) {
    notify('Settings not taken: ' + error.message, 'error');
    settingsForm.set(app.settings);
    $('#apply-when-done').checked = app.applyWhenDone;
  }
  updateCommandLine();
}

$('#apply-when-done').addEventListener('change', async (e) => {
  if (e.target.checked && !(await confirmDialog('Write each smaller file to disk as soon as it is done, without a look first? Originals go to the undo history.', 'Apply as done'))) {
    e.target.checked = false;
    return;
  }
  saveSettings(false);
});
$('#rerun-all').addEventListener('click', () => saveSettings(true).then(() => notify('Files not yet applied are optimised again with these settings.')));

let commandToken = 0;
async function updateCommandLine() {
  const token = ++commandToken;
  try {
    const answer = await api.post('/api/command_line', { settings: settingsForm.get() });
    if (token === commandToken) $('#command-line').textContent = answer.command_line;
  } catch (error) {
    if (token === commandToken) $('#command-line').textContent = '(' + error.message + ')';
  }
}

$('#copy-command').addEventListener('click', async () => {
  const text = $('#command-line').textContent;
  try {
    await navigator.clipboard.writeText(text);
    notify('Command line copied.');
  } catch (_) {
    const range = document.createRange();
    range.selectNodeContents($('#command-line'));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    notify('Selected: press Ctrl+C to copy.');
  }
});

$('#parse-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const text = $('#parse-input').value.trim();
  if (!text) return;
  try {
    const answer = await api.post('/api/parse_command_line', { command_line: text });
    settingsForm.set(Object.assign({}, app.settings, answer.settings));
    await saveSettings(false);
    $('#parse-input').value = '';
    if (!$('#preset-name').value) $('#preset-name').value = text.slice(0, 40);
    notify('Settings taken from the command line. Save them as a preset to keep them.');
  } catch (error) {
    notify('Not a command line these settings can use: ' + error.message, 'error');
  }
});

function renderPresets() {
  const select = $('#preset-select');
  const current = select.value;
  select.replaceChildren(el('option', { value: '' }, app.presets.length ? 'Choose a preset…' : 'No presets saved'),
    ...app.presets.map((p) => el('option', { value: p.name }, p.name)));
  if (app.presets.some((p) => p.name === current)) select.value = current;
  $('#preset-delete').disabled = !select.value;
}

$('#preset-select').addEventListener('change', () => {
  const preset = app.presets.find((p) => p.name === $('#preset-select').value);
  $('#preset-delete').disabled = !preset;
  if (!preset) return;
  settingsForm.set(Object.assign({}, app.settings, preset.settings));
  saveSettings(false);
  notify('Preset "' + preset.name + '" in use for files queued from now on.');
});

$('#preset-save').addEventListener('click', async () => {
  const name = $('#preset-name').value.trim();
  if (!name) {
    $('#preset-name').focus();
    notify('Give the preset a name first.', 'error');
    return;
  }
  const settings = settingsForm.get();
  try {
    await api.post('/api/presets', { name, settings });
    app.presets = app.presets.filter((p) => p.name !== name).concat([{ name, settings }]);
    renderPresets();
    $('#preset-select').value = name;
    $('#preset-delete').disabled = false;
    $('#preset-name').value = '';
    notify('Preset "' + name + '" saved.');
  } catch (error) {
    notify('Cannot save the preset: ' + error.message, 'error');
  }
});

$('#preset-delete').addEventListener('click', async () => {
  const name = $('#preset-select').value;
  if (!name || !(await confirmDialog('Delete the preset "' + name + '"?', 'Delete'))) return;
  try {
    await api.post('/api/presets/delete', { name });
    app.presets = app.presets.filter((p) => p.name !== name);
    renderPresets();
  } catch (error) {
    notify('Cannot delete the preset: ' + error.message, 'error');
  }
});

// ---------- the view ----------
const viewer = new Viewer($('#viewer'), {
  closed: () => $('#table .tbody').focus({ preventScroll: true }),
  neighbour: (row, delta) => table.neighbour(row, delta),
  info: (row) => showOverride(row),
});

const overrideForm = new SettingsForm($('#override-form'), { compact: true, onChange: (settings) => rerunShown(settings) });
let overrideTimer = null;

function showOverride(row) {
  overrideForm.set(row.settings || app.settings);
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
  if (!$('#confirm').hidden) closeConfirm(false);
  else if (!help.hidden) help.hidden = true;
  else if (browser.isOpen) browser.close();
  else if (viewer.isOpen) viewer.close();
  else if (journal.isOpen) journal.close();
  else return false;
  return true;
}

function viewerKey(e) {
  const k = e.key;
  const map = {
    s: () => viewer.setMode('split'), d: () => viewer.setMode('side'), x: () => viewer.setMode('diff'),
    f: () => viewer.toggle(), t: () => viewer.toggle(), ' ': () => viewer.toggle(),
    0: () => viewer.setZoom('fit'), 1: () => viewer.setZoom('1', true), 2: () => viewer.setZoom('2', true),
    '+': () => viewer.zoomBy(1.25), '=': () => viewer.zoomBy(1.25), '-': () => viewer.zoomBy(0.8),
    ArrowLeft: () => viewer.panStep(-1, 0), ArrowRight: () => viewer.panStep(1, 0),
    ArrowUp: () => viewer.panStep(0, -1), ArrowDown: () => viewer.panStep(0, 1),
    '[': () => viewer.step(-1), ']': () => viewer.step(1),
    p: () => viewer.playPause(), ',': () => viewer.stepFrame(-1), '.': () => viewer.stepFrame(1),
    a: () => viewer.row && rowAction('apply', [viewer.row]),
    u: () => viewer.row && rowAction('revert', [viewer.row]),
  };
  const action = map[k.length === 1 ? k.toLowerCase() : k];
  if (!action) return false;
  action();
  return true;
}

function tableKey(e) {
  const k = e.key;
  const selected = () => store.selectedRows();
  if (k === 'ArrowDown' || k === 'ArrowUp') {
    table.move(k === 'ArrowDown' ? 1 : -1, e.shiftKey);
    return true;
  }
  if ((e.ctrlKey || e.metaKey) && k.toLowerCase() === 'a') {
    table.selectAllShown(true);
    return true;
  }
  if (e.ctrlKey || e.metaKey || e.altKey) return false;
  switch (k) {
    case 'Enter': {
      const row = table.focused() || selected()[0];
      if (row) viewer.open(row);
      return true;
    }
    case ' ': {
      const row = table.focused();
      if (row) {
        table.toggle(row.id, !store.selected.has(row.id));
        table.changed();
      }
      return true;
    }
    case 'Delete': rowAction('remove', selected()); return true;
    case '/': $('#filter-text').focus(); return true;
    case 'o': case 'O': $('#add-path').focus(); return true;
    case 'b': case 'B': browser.open(); return true;
    case 'a': case 'A': rowAction('apply', selected()); return true;
    case 'u': case 'U': rowAction('revert', selected()); return true;
    case 'r': case 'R': rowAction('rerun', selected()); return true;
    case 'p': case 'P': pauseResume(); return true;
    case 'j': case 'J': journal.toggle(); return true;
    default: return false;
  }
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape') {
    if (closeTop()) e.preventDefault();
    else if (typing(e)) e.target.blur();
    return;
  }
  if (typing(e)) return;
  if (e.key === '?') {
    help.hidden = !help.hidden;
    e.preventDefault();
    return;
  }
  if (!$('#confirm').hidden || !help.hidden || browser.isOpen) return;
  if (e.target.closest && e.target.closest('button') && (e.key === ' ' || e.key === 'Enter')) return;
  const handled = viewer.isOpen ? viewerKey(e) : tableKey(e);
  if (handled) e.preventDefault();
});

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
