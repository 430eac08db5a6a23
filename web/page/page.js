// The page: a recording dropped or chosen, both times shown as the window
// shows them, then repaired, in the file where the browser lets a page write
// (File System Access API), else as a download of the repaired copy. Nothing
// leaves the browser.
import { measure, repair, repairFile, VantroliscaError } from '../package/index.js';

// The page's own texts; the window's come from its translation file.
const kPageTexts = {
  'page:local': {
    ja: 'ファイルはこのブラウザの中だけで読み書きし、どこにも送りません',
    en: 'The file is read and written in this browser only: nothing is uploaded',
  },
  'page:in-place': {
    ja: '修正はファイルそのものに書き込みます。ブラウザはファイル全体を一時ファイルに写してから元のファイルと置き換えるため、大きなファイルでは時間がかかり、同じ大きさの空き容量が要ります',
    en: 'The fix is written into the file itself. Your browser copies the whole file into a temporary file and puts it in place of the original, so a large file takes a while and as much free disk space',
  },
  'page:download': {
    ja: 'このブラウザはファイルに書き込めないため、修正したコピーをダウンロードします',
    en: 'This browser cannot write into the file, so the repaired copy is downloaded',
  },
  'page:downloaded': {
    ja: '修正したコピーをダウンロードしました',
    en: 'The repaired copy was downloaded',
  },
};

// The first of Japanese and English the browser asks for, as the window takes
// them from the locale; ?lang=ja or ?lang=en overrides it.
function language() {
  const asked = new URLSearchParams(location.search).get('lang');
  if (asked === 'ja' || asked === 'en') return asked;
  for (const tag of navigator.languages ?? [navigator.language]) {
    if (/^ja\b/i.test(tag)) return 'ja';
    if (/^en\b/i.test(tag)) return 'en';
  }
  return 'en';
}

const lang = language();
const english = new Map();

// The window's English, source text to translation, from its Qt translation file.
async function loadEnglish() {
  const xml = new DOMParser().parseFromString(await (await fetch('vantrolisca_en.ts')).text(), 'application/xml');
  for (const message of xml.querySelectorAll('message')) {
    const source = message.querySelector('source')?.textContent;
    const translation = message.querySelector('translation');
    const form = translation?.querySelector('numerusform') ?? translation;
    if (source && form?.textContent) english.set(source, form.textContent);
  }
}

function t(text) {
  const own = kPageTexts[text];
  if (own) return own[lang];
  return lang === 'ja' ? text : (english.get(text) ?? text);
}

const $ = (id) => document.getElementById(id);
let chosen = null; // { file, handle }

function show(id, text) {
  $(id).textContent = text ?? '';
}

function showMessage(report, failed) {
  const message = report?.messages?.[0] ?? '';
  show('message', t(message));
  $('message').className = failed ? 'failure' : '';
  show('reason', report?.reason ?? '');
}

function showTimes(report) {
  show('measured', report.measured_text);
  // "Durationなし" where Info holds no Duration; nothing where nothing was read.
  const noDuration = report.measured_text !== null && report.stored_text === null;
  show('stored', noDuration ? t('Durationなし') : report.stored_text);
}

function clear() {
  for (const id of ['measured', 'stored', 'message', 'reason', 'how']) show(id, '');
  $('run').disabled = true;
}

async function choose(file, handle) {
  clear();
  chosen = { file, handle };
  show('name', file.name);
  try {
    const report = await measure(file);
    if (chosen?.file !== file) return;
    showTimes(report);
    showMessage(report, false);
    $('run').disabled = !['checked', 'checked_addable'].includes(report.outcome);
    if (!$('run').disabled) show('how', t(handle && handle.createWritable ? 'page:in-place' : 'page:download'));
  } catch (error) {
    failed(error);
  }
}

function failed(error) {
  if (!(error instanceof VantroliscaError)) throw error;
  if (error.report.measured_text !== null) showTimes(error.report);
  showMessage(error.report, true);
}

async function writable(handle) {
  if (!handle?.createWritable) return false;
  const mode = { mode: 'readwrite' };
  return (await handle.queryPermission?.(mode)) === 'granted' || (await handle.requestPermission?.(mode)) === 'granted';
}

async function run() {
  const { file, handle } = chosen;
  $('run').disabled = true;
  try {
    if (await writable(handle)) {
      const report = await repairFile(handle);
      showMessage(report, false);
      // As the window's label after a write: the value now stored.
      show('stored', report.measured_text);
      chosen = { file: await handle.getFile(), handle };
      return;
    }
    const result = await repair(file);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(result.blob);
    link.download = file.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
    showMessage(result, false);
    show('how', t('page:downloaded'));
  } catch (error) {
    failed(error);
  }
}

async function pick() {
  if (!window.showOpenFilePicker) {
    $('picker').click();
    return;
  }
  let handles;
  try {
    handles = await window.showOpenFilePicker({
      types: [
        {
          description: t('Matroska・WebM ファイル (*.mkv *.webm *.mka *.mk3d)'),
          accept: { 'video/x-matroska': ['.mkv', '.mk3d'], 'video/webm': ['.webm'], 'audio/x-matroska': ['.mka'] },
        },
      ],
    });
  } catch {
    return; // the user closed the picker
  }
  await choose(await handles[0].getFile(), handles[0]);
}

async function dropped(event) {
  event.preventDefault();
  $('drop').classList.remove('over');
  const item = [...event.dataTransfer.items].find((i) => i.kind === 'file');
  if (!item) return;
  // Where the browser gives a handle for a dropped file, the fix can go into it.
  const handle = item.getAsFileSystemHandle ? await item.getAsFileSystemHandle() : null;
  const file = handle?.kind === 'file' ? await handle.getFile() : item.getAsFile();
  await choose(file, handle?.kind === 'file' ? handle : null);
}

async function start() {
  document.documentElement.lang = lang;
  if (lang === 'en') await loadEnglish();
  for (const node of document.querySelectorAll('[data-text]')) node.textContent = t(node.dataset.text);
  const drop = $('drop');
  drop.addEventListener('click', (event) => {
    event.preventDefault();
    pick();
  });
  drop.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ') pick();
  });
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', dropped);
  $('picker').addEventListener('change', () => $('picker').files[0] && choose($('picker').files[0], null));
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'o') {
      event.preventDefault();
      pick();
    }
  });
  $('run').addEventListener('click', run);
  document.body.dataset.ready = 'true';
}

start();
