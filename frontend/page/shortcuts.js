// Keyboard shortcuts: one table drives both the keys and the help overlay, so the help never
// lists a key that does nothing.
import { el } from './dom.js';

export const KEYS = {
  'Files': [
    ['O', 'Type a path to add'],
    ['B', 'Browse folders'],
    ['/', 'Filter by name'],
    ['↑ ↓', 'Move; with Shift, select a range'],
    ['Space', 'Select or unselect the row'],
    ['Ctrl+A', 'Select all shown rows'],
    ['Enter', 'Before and after of the row'],
    ['A', 'Apply the selected results'],
    ['U', 'Revert the selected files'],
    ['R', 'Re-run the selected files'],
    ['Delete', 'Take the selected rows off the list'],
    ['P', 'Pause or resume the work'],
    ['J', 'Undo history'],
  ],
  'Before and after': [
    ['S', 'Split slider'],
    ['D', 'Side by side'],
    ['T or Space', 'Flip between before and after'],
    ['X', 'Difference'],
    ['0', 'Fit'],
    ['1', 'Actual pixels (1:1)'],
    ['2', 'Twice the size (2:1)'],
    ['+ −', 'Zoom in and out (or the mouse wheel)'],
    ['← → ↑ ↓', 'Pan (or drag)'],
    ['[ ]', 'Previous and next file'],
    ['P', 'Play or pause an animation'],
    [', .', 'Previous and next frame'],
    ['A', 'Apply this result'],
    ['U', 'Revert this file'],
    ['Esc', 'Back to the list'],
  ],
  'Anywhere': [['?', 'This help'], ['Esc', 'Close a dialog']],
};

export function renderHelp(container) {
  container.replaceChildren();
  for (const [group, keys] of Object.entries(KEYS)) {
    const list = el('dl', { class: 'keys' });
    for (const [key, what] of keys) {
      list.append(el('dt', {}, ...key.split(' ').map((k, i) => (k === 'or' ? ' or ' : el('kbd', {}, k)))), el('dd', {}, what));
    }
    container.append(el('section', {}, el('h3', {}, group), list));
  }
}

// True when a key press belongs to a text field and must not act as a shortcut.
export function typing(event) {
  const t = event.target;
  if (!t || !t.closest) return false;
  if (t.closest('textarea, select, [contenteditable]')) return true;
  const input = t.closest('input');
  return !!input && !['checkbox', 'radio', 'button', 'range'].includes(input.type);
}
