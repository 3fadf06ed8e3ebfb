// Adding files: paths typed in the path box or picked in the folder browser (the program walks
// folders itself), and images dropped on the page, which are sent to the program to be optimised in
// memory; the files on disk are never changed through a drop.
import * as api from './api.js';
import { notify } from './notices.js';

const $ = (selector) => document.querySelector(selector);
const UPLOAD_LIMIT = 64 * 1024 * 1024;  // base64 bytes of one upload request

// "~" as a shell reads it: the home folder, which the program's folder browser starts in.
let homeFolder = null;
async function expandHome(paths) {
  if (!paths.some((p) => p === '~' || /^~[\\/]/.test(p))) return paths;
  if (homeFolder === null) homeFolder = (await api.get('/api/browse')).path;
  return paths.map((p) => (p === '~' || /^~[\\/]/.test(p) ? homeFolder.replace(/[\\/]$/, '') + p.slice(1) : p));
}

// Resolves to true when every path was taken.
export async function addPaths(given) {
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

function readBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function upload(files, putRow) {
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

// The path box (an empty one opens the folder browser) and dropping on the window.
export function bindAdding({ openBrowser, putRow }) {
  $('#add-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const input = $('#add-path');
    const paths = input.value.split('\n').map((p) => p.trim()).filter(Boolean);
    if (!paths.length) {
      openBrowser();
      return;
    }
    if (await addPaths(paths)) input.value = '';
  });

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
      notify('Optimising ' + files.length + (files.length === 1 ? ' dropped file' : ' dropped files') +
        ' in memory; your files on disk are not changed.');
      upload(files, putRow);
    }
  });
}
