// What the keys do, in the table and in the view (the help overlay lists the same keys, from
// shortcuts.js). ctx holds the parts of the page the keys drive.
import { typing } from './shortcuts.js';
import { confirmOpen } from './notices.js';

const $ = (selector) => document.querySelector(selector);

function viewerKey(e, { viewer, rowAction }) {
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

function tableKey(e, { table, store, viewer, browser, journal, rowAction, pauseResume }) {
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

export function bindKeys(ctx) {
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      if (ctx.closeTop()) e.preventDefault();
      else if (typing(e)) e.target.blur();
      return;
    }
    if (typing(e)) return;
    if (e.key === '?') {
      ctx.help.hidden = !ctx.help.hidden;
      e.preventDefault();
      return;
    }
    if (confirmOpen() || !ctx.help.hidden || ctx.browser.isOpen) return;
    if (e.target.closest && e.target.closest('button') && (e.key === ' ' || e.key === 'Enter')) return;
    const handled = ctx.viewer.isOpen ? viewerKey(e, ctx) : tableKey(e, ctx);
    if (handled) e.preventDefault();
  });
}
