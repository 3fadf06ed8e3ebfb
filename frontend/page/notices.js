// Short notices at the foot of the page, and the one confirmation dialog, which every step that
// writes, deletes or drops something passes through.
import { el } from './dom.js';

const $ = (selector) => document.querySelector(selector);

export function notify(text, kind) {
  const toast = el('div', { class: 'toast' + (kind ? ' ' + kind : ''), role: kind === 'error' ? 'alert' : 'status' }, text);
  $('#toasts').append(toast);
  setTimeout(() => toast.classList.add('leaving'), kind === 'error' ? 9000 : 5000);
  setTimeout(() => toast.remove(), kind === 'error' ? 9600 : 5600);
}

let confirmResolve = null;

// Resolves to true when the user chooses the button named yes, false on Cancel or Esc.
export function confirmDialog(text, yes) {
  const box = $('#confirm');
  $('#confirm-text').textContent = text;
  box.querySelector('.confirm-yes').textContent = yes || 'Yes';
  box.hidden = false;
  box.querySelector('.confirm-yes').focus();
  return new Promise((resolve) => { confirmResolve = resolve; });
}

export function closeConfirm(answer) {
  $('#confirm').hidden = true;
  if (confirmResolve) confirmResolve(answer);
  confirmResolve = null;
}

export function confirmOpen() {
  return !$('#confirm').hidden;
}

$('#confirm .confirm-yes').addEventListener('click', () => closeConfirm(true));
$('#confirm .confirm-no').addEventListener('click', () => closeConfirm(false));
