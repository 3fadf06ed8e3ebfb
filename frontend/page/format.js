// Numbers and dates as people read them: bytes in KB/MB (1000s, as file managers show them), savings in %.

export function bytes(n) {
  if (n === null || n === undefined) return '';
  const abs = Math.abs(n);
  if (abs < 1000) return n + ' B';
  if (abs < 1e6) return (n / 1e3).toFixed(abs < 1e4 ? 2 : 1) + ' KB';
  if (abs < 1e9) return (n / 1e6).toFixed(abs < 1e7 ? 2 : 1) + ' MB';
  return (n / 1e9).toFixed(2) + ' GB';
}

export function exactBytes(n) {
  return n === null || n === undefined ? '' : n.toLocaleString('en-US') + ' bytes';
}

export function percent(fraction) {
  if (fraction === null || fraction === undefined || !isFinite(fraction)) return '';
  const p = fraction * 100;
  return (Math.abs(p) >= 10 ? p.toFixed(0) : p.toFixed(1)) + '%';
}

export function seconds(s) {
  if (s === null || s === undefined) return '';
  if (s < 1) return Math.round(s * 1000) + ' ms';
  if (s < 60) return s.toFixed(1) + ' s';
  return Math.floor(s / 60) + ' min ' + Math.round(s % 60) + ' s';
}

export function time(text) {
  if (!text) return '';
  const d = new Date(text);
  if (isNaN(d)) return String(text);
  return d.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}
