// The page: runs d88cut and d88tool (compiled to WebAssembly, in a Web Worker) on a chosen D88
// file in an in-memory file system, and shows what they print and write. Nothing is sent
// anywhere. The worker does one thing at a time; the page stays responsive meanwhile, shows
// what is running and for how long, and can stop it (the worker is ended and a fresh one
// started).
'use strict';

(() => {
  const $ = (selector) => document.querySelector(selector);
  const shiftJis = new TextDecoder('shift_jis');
  const utf8 = new TextDecoder('utf-8');  // d88tool's text: UTF-8, with decoded disk names
  const numberFormat = new Intl.NumberFormat('en-US');
  const number = (value) => numberFormat.format(Number(value));
  const plural = (count, word) => `${number(count)} ${word}${count === 1 ? '' : 's'}`;

  // ---- The worker -----------------------------------------------------------------------

  // A worker script cannot be loaded from file://, so the worker starts from a blob: URL
  // made of the source that d88worker.js holds.
  const workerUrl = URL.createObjectURL(new Blob([`(${self.d88WorkerMain.toString()})();`],
                                                 { type: 'text/javascript' }));
  let worker = null;
  let nextId = 0;
  const pending = new Map();  // request id: { resolve, reject, stage }
  let busy = null;            // { label, started, timer } while a request runs
  // The chosen file: its name, the name the programs see, and its bytes until the worker has
  // them (then `blob` gives them again, for a fresh worker).
  let chosen = null;          // { name, fileName, bytes, blob }
  let loadedInWorker = false;
  let urls = [];

  class Cancelled extends Error {}

  function startWorker() {
    worker = new Worker(workerUrl);
    loadedInWorker = false;
    worker.onmessage = ({ data }) => {
      const request = pending.get(data.id);
      if (!request) return;
      if (data.type === 'progress') {
        request.stage(data.stage);
        return;
      }
      pending.delete(data.id);
      if (data.type === 'done') request.resolve(data);
      else request.reject(new Error(data.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failAll(new Error(event.message || 'the worker stopped'));
    };
  }

  function failAll(error) {
    for (const request of pending.values()) request.reject(error);
    pending.clear();
  }

  function ask(type, payload = {}, stage = () => {}, transfer = []) {
    const id = ++nextId;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, stage });
      worker.postMessage({ id, type, ...payload }, transfer);
    });
  }

  // Makes sure the worker holds the chosen file (a fresh worker holds none).
  function ensureLoaded() {
    if (loadedInWorker) return Promise.resolve();
    loadedInWorker = true;
    // The bytes go to the worker without a copy; a fresh worker gets them read again.
    const load = async () => {
      const bytes = chosen.bytes || new Uint8Array(await chosen.blob.arrayBuffer());
      chosen.bytes = null;
      return ask('load', { name: chosen.fileName, bytes }, () => {}, [bytes.buffer]);
    };
    return load().catch((error) => {
      loadedInWorker = false;
      throw error;
    });
  }

  const stageNames = {
    load: 'reading the file',
    cut: 'running d88cut',
    info: 'running d88tool info',
    flatten: 'making the raw image',
    sample: 'making the sample',
  };

  // Runs `work` as the one piece of work in progress, with its progress shown and a way to stop
  // it. Resolves to what `work` gives, or rejects with Cancelled when the user stops it.
  async function busyWith(label, work) {
    if (busy) cancel();
    const started = performance.now();
    const state = { label, started, stage: '' };
    const tick = () => {
      const seconds = ((performance.now() - started) / 1000).toFixed(1);
      $('#elapsed').textContent = `${state.stage ? `${state.stage}, ` : ''}${seconds} s`;
    };
    state.timer = setInterval(tick, 200);
    busy = state;
    $('#status').textContent = `${label}\u2026`;
    $('#status').className = '';
    $('#progress').hidden = false;
    document.body.setAttribute('data-busy', 'true');
    for (const button of document.querySelectorAll('button.needs-worker')) button.disabled = true;
    tick();
    try {
      return await work((stage) => {
        state.stage = stageNames[stage] || stage;
        tick();
      });
    } finally {
      if (busy === state) {
        clearInterval(state.timer);
        busy = null;
        $('#progress').hidden = true;
        document.body.removeAttribute('data-busy');
        for (const button of document.querySelectorAll('button.needs-worker')) {
          button.disabled = false;
        }
      }
    }
  }

  function cancel() {
    if (!busy) return;
    clearInterval(busy.timer);
    busy = null;
    worker.terminate();
    failAll(new Cancelled('cancelled'));
    startWorker();
    $('#progress').hidden = true;
    document.body.removeAttribute('data-busy');
    for (const button of document.querySelectorAll('button.needs-worker')) button.disabled = false;
  }

  // ---- Small helpers --------------------------------------------------------------------

  function element(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (key === 'text') node.textContent = value;
      else if (key.startsWith('data-') || key.startsWith('aria-')) node.setAttribute(key, value);
      else node[key] = value;
    }
    for (const child of children) node.append(child);
    return node;
  }

  function hexDump(bytes) {
    const lines = [];
    for (let i = 0; i < bytes.length; i += 16) {
      const row = Array.from(bytes.subarray(i, i + 16), (b) => b.toString(16).padStart(2, '0'));
      lines.push(i.toString(16).padStart(6, '0') + '  ' + row.join(' '));
    }
    return lines.join('\n');
  }

  function downloadLink(id, fileName, bytes, text) {
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    urls.push(url);
    const link = element('a', { href: url, download: fileName, text });
    if (id) link.id = id;
    return link;
  }

  function forgetDownloads() {
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
  }

  // A file name for an image's raw copy: its disk name, with only the characters a file
  // system refuses replaced.
  function safeName(text) {
    return String(text || '').replace(/\\x[0-9A-Fa-f]{2}/g, '_')
      .replace(/[\\/:*?"<>|\u0000-\u001f\u007f]+/g, '_').trim().replace(/^\.+|\.+$/g, '');
  }

  function rawName(image, forced) {
    return `${safeName(image.name) || 'disk'}-${image.index}${forced ? '-forced' : ''}.img`;
  }

  function setStatus(text, kind = '') {
    $('#status').textContent = text;
    $('#status').className = kind;
  }

  // ---- What d88cut did ------------------------------------------------------------------

  // d88cut's lines, one block per image it takes: the disk it took, the file it cut, and how
  // much of it could be read.
  function cutBlocks(text, cutFiles) {
    const blocks = [];
    for (const line of text.split('\n')) {
      const taken = /^Disk ([AB]) /.exec(line);
      if (taken) {
        blocks.push({ disk: taken[1], file: cutFiles[taken[1]], written: false, read: null,
                      length: null, trouble: [] });
        continue;
      }
      const block = blocks[blocks.length - 1];
      if (!block) continue;
      if (line === `cutting ... ${block.file}`) {
        block.written = true;
        continue;
      }
      const short = /^d88cut: (MUSIC|DRIVER): only (\d+) of (\d+) bytes/.exec(line);
      if (short) {
        block.read = Number(short[2]);
        block.length = Number(short[3]);
      } else if (line.startsWith('d88cut: ')) {
        block.trouble.push(line.slice('d88cut: '.length));
        if (/nothing was cut|not overwritten|cannot /.test(line)) block.written = false;
      }
    }
    return blocks;
  }

  // The images d88cut took, in its order: every image with a letter a or b, none with c, and
  // those recognised without a letter.
  function takenImages(report, letter) {
    if (!report) return [];
    if (letter === 'c') return [];
    if (letter) return report.images;
    return report.images.filter((image) => image.recognition.verdict);
  }

  // The file that d88cut left, by name: its bytes and, from the last image that wrote it, how
  // much of it was read.
  function cutOutcome(cut, report, letter) {
    // The file each known disk cuts, as d88tool's report names it.
    const cutFiles = {};
    const first = report && report.images[0];
    if (first) {
      cutFiles.A = first.recognition.disk_a.cut_file;
      cutFiles.B = first.recognition.disk_b.cut_file;
    }
    const blocks = cutBlocks(shiftJis.decode(cut.output), cutFiles);
    const images = takenImages(report, letter);
    const byImage = new Map();
    blocks.forEach((block, i) => {
      if (!images[i]) return;
      block.image = images[i];
      byImage.set(images[i].index, block);
    });
    const files = {};
    for (const block of blocks) {
      if (block.written) files[block.file] = block;
    }
    return { blocks, byImage, files, cutFiles: cut.files };
  }

  // Where the read of a short cut stopped, when d88tool's report knows it: the report follows
  // the automatic verdict, so it tells only for an image taken as the disk it was recognised as.
  function stopWords(block) {
    const image = block && block.image;
    if (!image || image.recognition.verdict !== block.disk) return '';
    const stop = image.recognition.cut_stops_at;
    if (!stop) return '';
    const sector = `track ${stop.track}, sector (${stop.c}, ${stop.h}, ${stop.r}, ${stop.n})`;
    if (stop.track_ignored) return `; the read stopped at ${sector}, on a track every read ignores`;
    if (stop.bytes === 0) return `; the read stopped at ${sector}, which is missing`;
    return `; the read stopped at ${sector}, which holds only ${plural(stop.bytes, 'byte')}`;
  }

  function cutWords(name, bytes, block) {
    if (block && block.read !== null && block.read < bytes.length) {
      return `${name} cut, but only ${number(block.read)} of ${number(bytes.length)} bytes ` +
        'could be read';
    }
    return `${name} cut (${plural(bytes.length, 'byte')})`;
  }

  // One sentence that says what this run did.
  function headline(cut, report, letter, outcome) {
    const images = report ? report.images.length : 0;
    if (report && images === 0) {
      return report.file_size === 0 ? 'Empty file: nothing to read' :
        'Not a D88 file: no disk header';
    }
    if (report && !letter && report.images.every((image) => image.tracks.length === 0)) {
      return images === 1 ? 'Blank disk: no tracks, nothing to cut' :
        `${plural(images, 'image')}, all blank: no tracks, nothing to cut`;
    }
    const cuts = [];
    for (const name of ['MUSIC', 'DRIVER']) {
      if (cut.files[name]) cuts.push(cutWords(name, cut.files[name], outcome.files[name]));
    }
    const what = cuts.length ? cuts.join(' and ') : 'nothing cut';
    const count = images > 1 ? `${plural(images, 'image')}, ` : '';
    let sentence;
    if (letter === 'c') {
      sentence = `Letter c: ${count}no image taken, nothing cut`;
    } else if (letter) {
      const disk = letter.toUpperCase();
      sentence = count ? `${count}every one forced as Disk ${disk}: ${what}` :
        `Forced as Disk ${disk}: ${what}`;
    } else {
      const found = new Set(report ? report.images.map((i) => i.recognition.verdict)
        .filter(Boolean) : []);
      if (found.size === 0) {
        sentence = images === 1 ? '1 image, neither Disk A nor Disk B: see why below' :
          `${plural(images, 'image')}, neither Disk A nor Disk B: see why below`;
      } else {
        const disks = [...found].sort().map((d) => `Disk ${d}`).join(' and ');
        sentence = `${count}${disks} recognised: ${what}`;
      }
    }
    if (cut.status !== 0) sentence += ` (d88cut failed, exit status ${cut.status}: see below)`;
    return sentence;
  }

  function showCut(cut, report, letter, args) {
    const outcome = cutOutcome(cut, report, letter);
    $('#command').textContent = args.join(' ');
    $('#headline').textContent = headline(cut, report, letter, outcome);
    $('#messages').textContent = shiftJis.decode(cut.output);
    // The hex dump is made when it is first opened.
    $('#raw-bytes').textContent = '';
    $('#raw').open = false;
    $('#raw').onToggle = () => {
      if ($('#raw').open && $('#raw-bytes').textContent === '') {
        $('#raw-bytes').textContent = hexDump(cut.output);
      }
    };
    $('#exit-status').textContent = String(cut.status);
    const downloads = $('#downloads');
    downloads.replaceChildren();
    for (const name of ['MUSIC', 'DRIVER']) {
      const bytes = cut.files[name];
      if (!bytes) continue;
      const block = outcome.files[name];
      const item = element('li', {}, downloadLink(`download-${name}`, name, bytes, name));
      if (block && block.read !== null && block.read < bytes.length) {
        item.classList.add('partial');
        item.append(`: ${plural(bytes.length, 'byte')}, of which ${number(block.read)} read; ` +
                    `the rest zero or from a short sector${stopWords(block)}`);
      } else {
        item.append(`: ${plural(bytes.length, 'byte')}`);
      }
      downloads.append(item);
    }
    if (downloads.children.length === 0) downloads.append(element('li', { text: 'none' }));
    $('#run').hidden = false;
    return outcome;
  }

  // ---- The table of images --------------------------------------------------------------

  function sumCell(letter, identification) {
    const sum = identification.sum === null ? `${identification.bytes} bytes` : identification.sum;
    const text = `${sum} / ${identification.expected_sum}`;
    return element('td', { className: identification.matches ? 'match' : '', text,
                           'data-label': `Disk ${letter} sum (read / expected)` });
  }

  // The regular shape a raw image of `bytes` bytes has, where the tracks say it plainly.
  function regularShape(image, bytes) {
    const tracks = image.tracks.filter((t) => !t.ignored && t.data_lengths.length === 1);
    if (tracks.length === 0) return null;
    const last = image.tracks[image.tracks.length - 1].index + 1;
    const votes = new Map();
    let best = null;
    for (const track of tracks) {
      const key = `${track.sectors} x ${track.data_lengths[0]}`;
      votes.set(key, (votes.get(key) || 0) + 1);
      if (!best || votes.get(key) > votes.get(best.key)) {
        best = { key, size: last * track.sectors * track.data_lengths[0] };
      }
    }
    return best.size === bytes ? `${plural(last, 'track')} x ${best.key} bytes` : null;
  }

  // d88tool's refusal, in the page's words: no command line, no paths.
  function refusalWords(output, limit) {
    const line = utf8.decode(output).split('\n')[0].replace(/^d88tool: /, '');
    const misfit = /does not fit (\d+) tracks of (\d+) sectors of (\d+) bytes: (.*) \((\d+) misfits? in all\)/
      .exec(line);
    if (misfit) {
      return `Irregular: not ${misfit[1]} tracks x ${misfit[2]} x ${misfit[3]} bytes: ` +
        `${misfit[4]} (${plural(Number(misfit[5]), 'misfit')} in all)`;
    }
    if (/holds no sectors/.test(line)) return 'No sectors: there is nothing to make a raw image of';
    if (/would flatten to/.test(line)) return tooLargeWords(limit);
    return `Not made: ${line.replace(/[;.]?\s*--force.*$/, '')
      .replace(/[;.]?\s*\S+ was not written\.?$/, '').replace(/^image \d+ /, 'the image ')}`;
  }

  // The places a raw image does not fit, as d88tool lists them when it makes one anyway,
  // counted by kind: "Irregular: 1 track missing, 1 sector missing" and each place.
  const placeKinds = [
    { test: /^tracks (\d+)-(\d+) are missing$/, count: (m) => Number(m[2]) - Number(m[1]) + 1,
      word: 'track', what: 'missing' },
    { test: /^track \d+ is missing$/, word: 'track', what: 'missing' },
    { test: /sector \d+ is missing$/, word: 'sector', what: 'missing' },
    { test: /more than once/, word: 'duplicate sector', what: '' },
    { test: /holds \d+ bytes, not \d+$/, word: 'sector', what: 'of another length' },
    { test: /outside 1 to \d+/, word: 'sector', what: 'out of range' },
    { test: /names cylinder/, word: 'sector', what: 'in another place' },
    { test: /the file ends after/, word: 'sector', what: 'cut off by the file\'s end' },
    { test: /records past the image's end/, word: 'track', what: 'with records past the image\'s end' },
  ];

  function irregularWords(output, places) {
    const shape = /does not fit (\d+) tracks of (\d+) sectors of (\d+) bytes/
      .exec(utf8.decode(output));
    const lines = utf8.decode(places).split('\n')
      .map((line) => /^d88tool: (?:gap|misfit|duplicate): (.*)$/.exec(line))
      .filter(Boolean).map((m) => m[1]);
    if (!shape || lines.length === 0) return null;
    const counts = new Map();
    for (const line of lines) {
      const kind = placeKinds.find((k) => k.test.test(line));
      const key = kind ? `${kind.word}|${kind.what}` : 'other place|';
      const count = kind && kind.count ? kind.count(kind.test.exec(line)) : 1;
      counts.set(key, (counts.get(key) || 0) + count);
    }
    const parts = [...counts].map(([key, count]) => {
      const [word, what] = key.split('|');
      return `${plural(count, word)}${what ? ` ${what}` : ''}`;
    });
    return { summary: `Irregular: ${parts.join(', ')} (against ${number(shape[1])} tracks x ` +
                      `${shape[2]} x ${shape[3]} bytes)`, lines };
  }

  function tooLargeWords(limit) {
    return `Not made: it would be larger than ${number(limit / 1048576)} MiB, more than any ` +
      'real disk holds (164 tracks of at most about 12,500 bytes)';
  }

  // The raw-image cell: made when the user asks, refused or made anyway on a second ask.
  function rawImageCell(image) {
    const cell = element('td', { className: 'raw', 'data-label': 'Raw image' });
    const make = element('button', { type: 'button', className: 'needs-worker make-raw',
                                     text: 'Make raw image' });
    make.setAttribute('aria-label', `Image ${image.index}: make its raw image`);
    make.disabled = Boolean(busy);
    make.addEventListener('click', () => flattenInto(cell, image, false));
    cell.append(make);
    return cell;
  }

  async function flattenInto(cell, image, force) {
    const label = `Making the raw image of image ${image.index}`;
    const mine = generation;
    let result;
    try {
      result = await busyWith(label, async (stage) => {
        await ensureLoaded();
        return ask('flatten', { image: image.index, force }, stage);
      });
    } catch (error) {
      if (mine !== generation) return;
      if (error instanceof Cancelled) {
        setStatus(`${label}: cancelled.`, 'cancelled');
        return;
      }
      cell.replaceChildren(element('span', { className: 'refused failure',
                                             text: `Not made: ${error.message}` }));
      setStatus(`${label}: failed.`, 'failure');
      return;
    }
    if (mine !== generation) return;
    setStatus(`${label}: done.`);
    if (result.status === 0 && result.bytes) {
      const shape = regularShape(image, result.bytes.length);
      const words = force ? 'Made anyway, gaps zero-filled' :
        shape ? `Regular disk: ${shape}` : `Regular disk: ${plural(result.bytes.length, 'byte')}`;
      const id = `download-image-${image.index}${force ? '-forced' : ''}`;
      const name = rawName(image, force);
      const keep = force ? [...cell.querySelectorAll('.refused, .places')] : [];
      cell.replaceChildren(...keep, element('span', { className: 'made', text: `${words}: ` }),
                           downloadLink(id, name, result.bytes, name),
                           ` (${plural(result.bytes.length, 'byte')})`);
      // Each place that was zero-filled, as d88tool lists them.
      const gaps = utf8.decode(result.output).split('\n')
        .filter((line) => line.startsWith('d88tool: gap: '))
        .map((line) => line.slice('d88tool: gap: '.length));
      if (gaps.length) {
        const list = element('ul');
        for (const gap of gaps) list.append(element('li', { text: gap }));
        cell.append(element('details', { className: 'gaps' },
                            element('summary', { text: `${plural(gaps.length, 'gap')}, zero-filled` }),
                            list));
      }
      return;
    }
    const irregular = !result.tooLarge && result.places ?
      irregularWords(result.output, result.places) : null;
    const words = result.tooLarge ? tooLargeWords(result.limit) :
      irregular ? irregular.summary : refusalWords(result.output, result.limit);
    cell.replaceChildren(element('span', { className: 'refused', text: words }));
    if (irregular) {
      const list = element('ul');
      for (const line of irregular.lines) list.append(element('li', { text: line }));
      cell.append(element('details', { className: 'places' },
                          element('summary', { text: 'details' }), list));
    }
    if (!force && !result.tooLarge && result.status === 2 && words.startsWith('Irregular')) {
      const anyway = element('button', { type: 'button', className: 'needs-worker make-forced',
                                         text: 'Make it anyway, gaps zero-filled' });
      anyway.addEventListener('click', () => flattenInto(cell, image, true));
      cell.append(anyway);
    }
  }

  // The row under an image's row, filled when first opened.
  function detailsRow(image, columns) {
    const row = element('tr', { className: 'details', hidden: true });
    row.setAttribute('data-details', image.index);
    row.fill = () => {
      row.append(detailsCell(image, columns));
      row.fill = () => {};
    };
    return row;
  }

  function detailsCell(image, columns) {
    const problems = element('ul');
    for (const problem of image.problems) {
      const where = problem.track === null ? '' : `track ${problem.track}` +
        (problem.record === null ? '' : ` record ${problem.record}`) + ': ';
      problems.append(element('li', { text: `${where}${problem.kind}: ${problem.message}` }));
    }
    if (image.problems.length === 0) problems.append(element('li', { text: 'no problems' }));
    const tracks = element('ul', { className: 'tracks' });
    for (const track of image.tracks) {
      const what = track.ignored ? 'ignored by every read' :
        `${track.sectors} records of ${track.data_lengths.join(' or ')} bytes`;
      tracks.append(element('li', { text: `track ${track.index} at offset ${track.offset}: ${what}` }));
    }
    const map = element('div', { className: 'map-place' });
    map.append(mapButton(map, image));
    if (!busy) showMap(map, image);
    return element('td', { colSpan: columns },
                   element('h4', { text: 'Problems' }), problems,
                   element('h4', { text: 'Disk map' }), map,
                   element('h4', { text: 'Tracks' }), tracks);
  }

  function verdictCell(verdict, letter) {
    const automatic = verdict ? `Disk ${verdict}` : 'none';
    if (!letter) return element('td', { text: automatic, 'data-label': 'Verdict' });
    const forced = letter === 'c' ? 'none, letter c' : `forced ${letter.toUpperCase()}`;
    return element('td', { 'data-label': 'Verdict' }, element('span', { text: forced }),
                   element('span', { className: 'automatic', text: ` (automatic: ${automatic})` }));
  }

  // What this run cut from the image; with a letter, what the automatic run would cut beside it.
  function cutCell(image, letter, block, files) {
    const recognition = image.recognition;
    const automatic = recognition.verdict ? `${recognition.cut_file}: ` +
      `${number(recognition.cut_bytes)} of ${number(recognition.cut_length)}` : '';
    if (!letter) return element('td', { text: automatic, 'data-label': 'Cut' });
    let text = 'nothing';
    if (block && !block.written) {
      text = `${block.file}: not written`;
    } else if (block) {
      const length = block.length ?? (files[block.file] ? files[block.file].length : 0);
      text = `${block.file}: ${number(block.read ?? length)} of ${number(length)}`;
    }
    return element('td', { text, 'data-label': 'Cut' },
                   element('span', { className: 'automatic',
                                     text: ` (automatic: ${automatic || 'nothing'})` }));
  }

  function showReport(report, letter, outcome) {
    const body = document.createDocumentFragment();
    const columns = $('#images thead tr').children.length;
    for (const image of report.images) {
      const recognition = image.recognition;
      const verdict = recognition.verdict || '';
      const toggle = element('button', { type: 'button', className: 'toggle',
                                         text: `${image.index} \u25B8 details` });
      toggle.setAttribute('aria-expanded', 'false');
      toggle.setAttribute('aria-label', `Image ${image.index}: show problems and tracks`);
      const row = element('tr', {},
        element('td', { 'data-label': 'Image' }, toggle),
        element('td', { text: image.name, 'data-label': 'Name' }),
        element('td', { text: image.media || `0x${image.media_type.toString(16)}`,
                        'data-label': 'Media' }),
        verdictCell(verdict, letter),
        sumCell('A', recognition.disk_a), sumCell('B', recognition.disk_b),
        cutCell(image, letter, outcome.byImage.get(image.index), outcome.cutFiles),
        element('td', { text: String(image.problems.length), 'data-label': 'Problems' }),
        rawImageCell(image));
      row.setAttribute('data-image', image.index);
      row.setAttribute('data-verdict', verdict);
      row.setAttribute('data-problems', image.problems.length);
      const details = detailsRow(image, columns);
      toggle.addEventListener('click', () => {
        details.fill();
        details.hidden = !details.hidden;
        toggle.setAttribute('aria-expanded', String(!details.hidden));
        toggle.textContent = `${image.index} ${details.hidden ? '\u25B8' : '\u25BE'} details`;
      });
      body.append(row, details);
    }
    $('#images tbody').replaceChildren(body);
    const list = $('#file-problems');
    list.replaceChildren();
    for (const problem of report.problems) {
      list.append(element('li', { text: `${problem.kind}: ${problem.message}` }));
    }
    $('#summary').textContent = `${plural(report.file_size, 'byte')}, ` +
      `${plural(report.images.length, 'image')}.`;
    $('#report').hidden = false;
  }

  // ---- The disk map ---------------------------------------------------------------------

  // Where d88cut looks on a known disk, as d88tool's report says: the identification sector
  // (track, C, H, R, N) and the cut that follows from it, in sectors of 256 bytes.
  function knownDisk(image, letter) {
    const identification = image.recognition[letter === 'A' ? 'disk_a' : 'disk_b'];
    return { ...identification.sector, sectors: Math.ceil(identification.cut_length / 256) };
  }
  // The kinds of record, most telling first: a cell shows the first that applies.
  const recordKinds = [
    { kind: 'error', words: 'status other than 0 (CRC error, missing address mark)' },
    { kind: 'deleted', words: 'deleted data' },
    { kind: 'length', words: 'data length not 128 << N' },
    { kind: 'duplicate', words: 'duplicate ID (an earlier record has the same C, H, R, N)' },
    { kind: 'normal', words: 'normal' },
  ];
  // More records than this on a track are drawn as this many cells, each for a run of them.
  const kMostCellsPerTrack = 64;
  const svgNs = 'http://www.w3.org/2000/svg';
  let sectorsReport = null;  // d88tool info --sectors --json of the chosen file, once read

  function kindsOf(record, seen) {
    const kinds = [];
    if (record.status !== 0) kinds.push('error');
    if (record.deleted !== 0) kinds.push('deleted');
    if (record.n > 7 || record.data_length !== 128 << record.n) kinds.push('length');
    const id = `${record.c},${record.h},${record.r},${record.n}`;
    if (seen.has(id)) kinds.push('duplicate');
    seen.add(id);
    return kinds.length ? kinds : ['normal'];
  }

  // The known disk whose sectors to outline on an image: the letter's, else its verdict's.
  function outlinedDisk(image, letter) {
    if (letter === 'a' || letter === 'b') return knownDisk(image, letter.toUpperCase());
    return image.recognition.verdict ? knownDisk(image, image.recognition.verdict) : null;
  }

  function outlines(record, trackIndex, disk) {
    if (!disk || trackIndex !== disk.track || record.c !== disk.c || record.h !== disk.h ||
        record.n !== disk.n) {
      return [];
    }
    const marks = [];
    if (record.r === disk.r) marks.push('id');
    if (record.r >= disk.r && record.r < disk.r + disk.sectors) marks.push('cut');
    return marks;
  }

  // Besides its colour, each kind but normal has a mark of its own, drawn in the 10-pixel cell
  // whose corner is (x, y): a cross, a bar across, a bar down, a small square.
  function kindMark(kind, x, y) {
    const marks = {
      error: `M${x + 2} ${y + 2}L${x + 8} ${y + 8}M${x + 8} ${y + 2}L${x + 2} ${y + 8}`,
      deleted: `M${x + 1.5} ${y + 5}L${x + 8.5} ${y + 5}`,
      length: `M${x + 5} ${y + 1.5}L${x + 5} ${y + 8.5}`,
      duplicate: `M${x + 3.5} ${y + 3.5}h3v3h-3z`,
    };
    if (!marks[kind]) return null;
    const path = document.createElementNS(svgNs, 'path');
    path.setAttribute('d', marks[kind]);
    path.setAttribute('class', 'mark');
    path.setAttribute('data-kind', kind);
    return path;
  }

  function mapLegend() {
    const legend = element('ul', { className: 'map-legend' });
    for (const { kind, words } of recordKinds) {
      const swatch = element('span', { className: `swatch ${kind}` });
      const mark = kindMark(kind, 0, 0);
      if (mark) {
        const svg = document.createElementNS(svgNs, 'svg');
        svg.setAttribute('viewBox', '0 0 10 10');
        svg.setAttribute('class', 'swatch-mark');
        svg.setAttribute('aria-hidden', 'true');
        svg.append(mark);
        swatch.append(svg);
      }
      legend.append(element('li', {}, swatch, words));
    }
    legend.append(element('li', {}, element('span', { className: 'swatch normal id' }),
                          'identification sector'));
    legend.append(element('li', {}, element('span', { className: 'swatch normal cut' }),
                          'sectors of the cut'));
    return legend;
  }

  // One row per track present, one cell per record in stored order (a run of records per cell
  // on a track of more than kMostCellsPerTrack).
  function diskMap(image, listed, letter) {
    const disk = outlinedDisk(image, letter);
    const rows = [];
    let widest = 1;
    for (const track of listed.tracks) {
      const records = track.records || [];
      const seen = new Set();
      const marked = records.map((record, index) => ({
        record, index, kinds: kindsOf(record, seen), marks: outlines(record, track.index, disk),
      }));
      const per = Math.max(1, Math.ceil(marked.length / kMostCellsPerTrack));
      const cells = [];
      for (let first = 0; first < marked.length; first += per) {
        const run = marked.slice(first, first + per);
        const kinds = recordKinds.map((k) => k.kind).filter((kind) =>
          run.some((m) => m.kinds.includes(kind)));
        const marks = ['id', 'cut'].filter((mark) => run.some((m) => m.marks.includes(mark)));
        cells.push({ run, kind: kinds[0], kinds, marks });
      }
      widest = Math.max(widest, cells.length);
      rows.push({ track, cells, per });
    }
    const size = 12;
    const label = 34;
    const svg = document.createElementNS(svgNs, 'svg');
    svg.setAttribute('viewBox', `0 0 ${label + widest * size} ${Math.max(1, rows.length) * size}`);
    svg.setAttribute('width', String(label + widest * size));
    svg.setAttribute('class', 'disk-map');
    svg.setAttribute('role', 'grid');
    svg.setAttribute('aria-label', `Image ${image.index}: one row per track, one cell per record`);
    const info = element('p', { className: 'map-info', 'aria-live': 'polite',
                                text: 'Point at or focus a cell to see its record; click or ' +
                                      'press Enter to see its data.' });
    const dump = element('pre', { className: 'record-dump', hidden: true });
    const all = [];
    rows.forEach(({ track, cells, per }, y) => {
      const text = document.createElementNS(svgNs, 'text');
      text.setAttribute('x', String(label - 4));
      text.setAttribute('y', String(y * size + size - 2));
      text.setAttribute('class', 'map-label');
      text.textContent = String(track.index);
      svg.append(text);
      cells.forEach((cell, x) => {
        const rect = document.createElementNS(svgNs, 'rect');
        rect.setAttribute('x', String(label + x * size + 1));
        rect.setAttribute('y', String(y * size + 1));
        rect.setAttribute('width', String(size - 2));
        rect.setAttribute('height', String(size - 2));
        rect.setAttribute('class', ['cell', cell.kind, ...cell.marks].join(' '));
        rect.setAttribute('data-track', track.index);
        rect.setAttribute('data-record', cell.run[0].index);
        rect.setAttribute('data-records', cell.run.length);
        rect.setAttribute('data-kind', cell.kinds.join(' '));
        rect.setAttribute('tabindex', all.length === 0 ? '0' : '-1');
        rect.setAttribute('role', 'gridcell');
        const words = cellWords(track, cell, per);
        rect.setAttribute('aria-label', words);
        const title = document.createElementNS(svgNs, 'title');
        title.textContent = words;
        rect.append(title);
        rect.d88 = { track, cell, words, x, y };
        svg.append(rect);
        const mark = kindMark(cell.kind, label + x * size + 1, y * size + 1);
        if (mark) svg.append(mark);
        all.push(rect);
      });
    });
    const grid = rows.map(() => []);
    for (const rect of all) grid[rect.d88.y][rect.d88.x] = rect;
    const show = (rect) => { info.textContent = rect.d88.words; };
    // A record's data as d88tool dump prints it: the track's dump, read once, cut to the record.
    const dumps = new Map();
    const open = async (rect) => {
      const { track, cell } = rect.d88;
      const { index } = cell.run[0];
      const mine = generation;
      dump.hidden = false;
      if (!dumps.has(track.index)) {
        dump.textContent = `Reading track ${track.index}\u2026`;
        let result;
        try {
          result = await busyWith(`Dumping track ${track.index}`, async (stage) => {
            await ensureLoaded();
            return ask('dump', { image: image.index, track: track.index }, stage);
          });
        } catch (error) {
          if (mine !== generation) return;
          const words = error instanceof Cancelled ? 'cancelled' : `failed: ${error.message}`;
          dump.textContent = `Track ${track.index}: the dump ${words}`;
          setStatus(`${chosen.name}: the dump ${words}`, error instanceof Cancelled ? 'cancelled' : 'failure');
          return;
        }
        if (mine !== generation) return;
        setStatus(`${chosen.name}: done.`);
        dumps.set(track.index, utf8.decode(result.output));
      }
      dump.textContent = recordDump(dumps.get(track.index), image.index, track.index, index + 1);
    };
    svg.addEventListener('mouseover', (event) => { if (event.target.d88) show(event.target); });
    svg.addEventListener('focusin', (event) => { if (event.target.d88) show(event.target); });
    svg.addEventListener('click', (event) => {
      if (event.target.d88) {
        event.target.focus();
        open(event.target);
      }
    });
    svg.addEventListener('keydown', (event) => {
      const rect = event.target;
      if (!rect.d88) return;
      const { x, y } = rect.d88;
      const moves = { ArrowRight: [x + 1, y], ArrowLeft: [x - 1, y], ArrowDown: [x, y + 1],
                      ArrowUp: [x, y - 1] };
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        open(rect);
      } else if (moves[event.key]) {
        event.preventDefault();
        const [nx, ny] = moves[event.key];
        const row = grid[ny];
        const next = row && (row[Math.min(nx, row.length - 1)] || null);
        if (next && nx >= 0) {
          rect.setAttribute('tabindex', '-1');
          next.setAttribute('tabindex', '0');
          next.focus();
        }
      }
    });
    const notes = [];
    if (rows.some((row) => row.per > 1)) {
      notes.push(element('p', { className: 'hint', text: `A track of more than ${kMostCellsPerTrack} ` +
        'records is drawn with each cell standing for a run of them, coloured by the most ' +
        'telling kind among them.' }));
    }
    // Tracks whose records start where an earlier track's do are drawn there: one note for
    // each run of neighbouring tracks that repeat the same one.
    const sameOf = (row) => row && row.track.same_as &&
      `${row.track.same_as.image}/${row.track.same_as.track}`;
    for (let i = 0; i < rows.length; ++i) {
      const same = rows[i].track.same_as;
      if (!same) continue;
      let j = i;
      while (j + 1 < rows.length && rows[j + 1].track.index === rows[j].track.index + 1 &&
             sameOf(rows[j + 1]) === sameOf(rows[i])) ++j;
      const tracks = j > i ? `Tracks ${rows[i].track.index}-${rows[j].track.index}` :
        `Track ${rows[i].track.index}`;
      const where = same.image === listed.index ? `track ${same.track}` :
        `track ${same.track} of image ${same.image}`;
      notes.push(element('p', { className: 'hint same-as',
                                text: `${tracks}: the same records as ${where}, drawn there.` }));
      i = j;
    }
    for (const row of rows) {
      if (row.track.same_as) continue;
      if (!row.track.records) {
        notes.push(element('p', { className: 'hint',
                                  text: `Track ${row.track.index}: its records are not listed.` }));
      }
    }
    const wrap = element('div', { className: 'map-wrap' });
    wrap.append(svg);
    return element('div', { className: 'map' }, mapLegend(), wrap, ...notes, info, dump);
  }

  // Record `place` (from 1) of a track's dump: its heading line and its hex lines.
  function recordDump(text, image, track, place) {
    const heading = `image ${image} track ${track} record ${place}: `;
    const lines = text.split('\n');
    const first = lines.findIndex((line) => line.startsWith(heading));
    if (first < 0) return `Track ${track}, record ${place}: d88tool dump does not show it`;
    let last = first + 1;
    while (last < lines.length && lines[last] !== '' && !lines[last].startsWith('image ')) ++last;
    return lines.slice(first, last).join('\n') + '\n';
  }

  function cellWords(track, cell, per) {
    const { record, index } = cell.run[0];
    const kinds = cell.kinds.map((kind) => recordKinds.find((k) => k.kind === kind).words);
    const marks = cell.marks.map((mark) => (mark === 'id' ? 'identification sector' : 'in the cut'));
    const what = [...kinds, ...marks].join(', ');
    if (per > 1) {
      return `Track ${track.index}, records ${index + 1} to ${index + cell.run.length}: ${what}`;
    }
    return `Track ${track.index}, record ${index + 1}: C ${record.c}, H ${record.h}, R ${record.r}, ` +
      `N ${record.n}, sector count ${record.count}, density 0x${record.density.toString(16)}, ` +
      `deleted 0x${record.deleted.toString(16)}, status 0x${record.status.toString(16)}, ` +
      `${plural(record.data_length, 'byte')} at file offset ${record.offset}: ${what}`;
  }

  // Fills the map of `image` into `place`, once the listing of every record is read.
  async function showMap(place, image) {
    const letter = $('#disk-letter').value;
    if (!sectorsReport) {
      const mine = generation;
      try {
        const info = await busyWith('Listing every record for the disk map', async (stage) => {
          await ensureLoaded();
          return ask('info', { sectors: true }, stage);
        });
        if (mine !== generation) return;
        sectorsReport = parseReport(info);
        setStatus(`${chosen.name}: done.`);
      } catch (error) {
        if (mine !== generation) return;
        const words = error instanceof Cancelled ? 'cancelled' : `failed: ${error.message}`;
        place.replaceChildren(element('p', { text: `The disk map: ${words}` }), mapButton(place, image));
        setStatus(`${chosen.name}: the disk map ${words}`, error instanceof Cancelled ? 'cancelled' : 'failure');
        return;
      }
    }
    const listed = sectorsReport.images.find((i) => i.index === image.index);
    place.replaceChildren(listed ? diskMap(image, listed, letter) :
      element('p', { text: 'The disk map: this image is not listed.' }));
  }

  function mapButton(place, image) {
    const button = element('button', { type: 'button', className: 'needs-worker draw-map',
                                       text: 'Draw the disk map' });
    button.disabled = Boolean(busy);
    button.addEventListener('click', () => showMap(place, image));
    return button;
  }

  // ---- The files of N88-BASIC disks -----------------------------------------------------

  let fileListing = null;  // d88tool ls --json of the chosen file, when an image has files

  // d88tool ls --json of the chosen file. A listing that stopped short (the reads' limit on a
  // crafted disk) still holds the files found; its lines after the document say why.
  function parseListing(ls) {
    if (ls.status === 0) return parseJson(ls, 'ls', 'list of files');
    const text = utf8.decode(ls.output);
    const start = text.indexOf('{\n');
    const end = text.lastIndexOf('\n}\n');
    let listing = null;
    let said = text;
    if (start >= 0 && end > start) {
      try {
        listing = JSON.parse(text.slice(start, end + 2));
        said = text.slice(0, start) + text.slice(end + 3);
      } catch (error) {
        listing = null;
      }
    }
    said = said.trim().replace(/^d88tool: /gm, '');
    return { images: (listing && listing.images) || [],
             problem: said || `d88tool ls stopped with exit status ${ls.status}` };
  }


  function kindWords(file) {
    const words = [{ ascii: 'ASCII text', basic: 'BASIC program', machine: 'machine language' }[file.kind] ||
                   file.kind];
    if (file.kind === 'machine' && file.load_address !== null) {
      const hex = (value) => value.toString(16).toUpperCase().padStart(4, '0');
      words[0] += `, loaded at ${hex(file.load_address)} to ${hex(file.end_address)}`;
    }
    for (const flag of ['protected', 'encoded', 'verify']) if (file[flag]) words.push(flag);
    return words.join(', ');
  }

  // The records of `clusters` on a disk of `layout`: a cluster of a 2D disk is half a track
  // (sectors 1-8 on an even cluster, 9-16 on an odd one), of the others a whole track.
  function inClusters(layout, clusters, trackIndex, record) {
    if (layout === '2D') {
      const cluster = trackIndex * 2 + (record.r >= 9 ? 1 : 0);
      return record.r >= 1 && record.r <= 16 && clusters.has(cluster);
    }
    return clusters.has(trackIndex);
  }

  async function highlightFile(image, file, layout, note) {
    const toggle = document.querySelector(`table#images tr[data-image="${image.index}"] button.toggle`);
    const row = document.querySelector(`table#images tr[data-details="${image.index}"]`);
    if (!toggle || !row) return;
    if (row.hidden) toggle.click();
    const place = row.querySelector('.map-place');
    if (!place.querySelector('svg.disk-map')) await showMap(place, image);
    const svg = place.querySelector('svg.disk-map');
    if (!svg) return;
    const clusters = new Set(file.clusters);
    let count = 0;
    for (const rect of svg.querySelectorAll('rect.cell')) {
      const { track, cell } = rect.d88;
      const mine = cell.run.some(({ record }) => inClusters(layout, clusters, track.index, record));
      rect.classList.toggle('in-file', mine);
      if (mine) count += 1;
    }
    svg.classList.add('highlighting');
    const legend = place.querySelector('.map-legend');
    legend.querySelector('.in-file-key')?.remove();
    legend.append(element('li', { className: 'in-file-key' },
                          element('span', { className: 'swatch normal in-file' }),
                          `clusters of ${file.name} (other cells faded)`));
    const words = `The map shows ${file.name}: ${plural(file.clusters.length, 'cluster')} ` +
      `(${file.clusters.join(', ')}), ${plural(count, 'cell')}.`;
    place.querySelector('.file-note')?.remove();
    place.prepend(element('p', { className: 'file-note', text: words }));
    note.textContent = words;
    row.scrollIntoView({ block: 'nearest' });
  }

  async function getFile(image, file, cell) {
    const label = `Reading ${file.name} from image ${image.index}`;
    const mine = generation;
    let result;
    try {
      result = await busyWith(label, async (stage) => {
        await ensureLoaded();
        return ask('get', { image: image.index, name: file.name_hex }, stage);
      });
    } catch (error) {
      if (mine !== generation) return;
      const words = error instanceof Cancelled ? 'cancelled' : `failed: ${error.message}`;
      setStatus(`${label}: ${words}`, error instanceof Cancelled ? 'cancelled' : 'failure');
      return;
    }
    if (mine !== generation) return;
    if (!result.bytes) {
      cell.replaceChildren(element('span', { className: 'refused failure',
        text: `Not read: ${utf8.decode(result.output).trim().replace(/^d88tool: /, '')}` }));
      setStatus(`${label}: failed.`, 'failure');
      return;
    }
    // Exit status 2 with a file: d88tool wrote what it could read of a damaged file.
    const damaged = result.status !== 0;
    setStatus(damaged ? `${label}: done, but the file is damaged.` : `${label}: done.`,
              damaged ? 'failure' : undefined);
    const name = safeName(file.name) || `file-${file.entry}`;
    const link = downloadLink(`download-file-${image.index}-${file.entry}`, name, result.bytes, name);
    cell.replaceChildren(link, ` (${plural(result.bytes.length, 'byte')})`);
    const said = utf8.decode(result.output).trim();
    if (said) {
      cell.append(element('span', { className: damaged ? 'refused failure' : 'refused',
                                    text: said.replace(/^d88tool: /gm, '') }));
    }
    link.click();
  }

  async function zipFiles(image, place) {
    const label = `Reading every file of image ${image.index}`;
    const mine = generation;
    let result;
    try {
      result = await busyWith(label, async (stage) => {
        await ensureLoaded();
        return ask('getAll', { image: image.index }, stage);
      });
    } catch (error) {
      if (mine !== generation) return;
      const words = error instanceof Cancelled ? 'cancelled' : `failed: ${error.message}`;
      setStatus(`${label}: ${words}`, error instanceof Cancelled ? 'cancelled' : 'failure');
      return;
    }
    if (mine !== generation) return;
    // The zip is made here, by fflate (bundled with the page), with the names d88tool gave.
    const entries = {};
    for (const [name, bytes] of Object.entries(result.files)) entries[name] = [bytes, { level: 6 }];
    const zip = fflate.zipSync(entries, { mtime: new Date(1980, 0, 1) });
    const name = `${safeName(image.name) || 'disk'}-${image.index}-files.zip`;
    const link = downloadLink(`download-files-${image.index}`, name, zip, name);
    const count = Object.keys(result.files).length;
    place.replaceChildren(link, ` (${plural(count, 'file')}, ${plural(zip.length, 'byte')})`);
    const said = utf8.decode(result.output).split('\n').filter(Boolean)
      .map((line) => line.replace(/^d88tool: /, '').replace(/\/out\/all\//g, ''));
    if (said.length) {
      place.append(element('ul', { className: 'said' }, ...said.map((line) => element('li', { text: line }))));
    }
    setStatus(`${label}: done.`);
    link.click();
  }

  function fileTable(image, listed, layout, note) {
    const body = element('tbody');
    for (const file of listed.files) {
      const download = element('td', { 'data-label': 'Download' });
      const get = element('button', { type: 'button', className: 'needs-worker get-file',
                                      text: 'Download' });
      get.setAttribute('aria-label', `Download ${file.name}`);
      get.addEventListener('click', () => getFile(image, file, download));
      download.append(get);
      const show = element('button', { type: 'button', className: 'show-file',
                                       text: 'Show on the map' });
      show.setAttribute('aria-label', `Show the clusters of ${file.name} on the disk map`);
      show.addEventListener('click', () => highlightFile(image, file, layout, note));
      const row = element('tr', {},
        element('td', { text: file.name, 'data-label': 'Name' }),
        element('td', { text: kindWords(file), 'data-label': 'Kind' }),
        element('td', { text: plural(file.bytes, 'byte'), 'data-label': 'Size (stored)' }),
        element('td', { text: file.damage ? String(file.damage.message || file.damage) : '',
                        className: file.damage ? 'failure' : '', 'data-label': 'Damage' }),
        download, element('td', { 'data-label': 'Clusters' }, show));
      row.setAttribute('data-file', file.entry);
      body.append(row);
    }
    const head = element('thead', {}, element('tr', {}, ...['Name', 'Kind', 'Size (stored)',
      'Damage', 'Download', 'Clusters'].map((words) => element('th', { scope: 'col', text: words }))));
    return element('table', { className: 'files' }, head, body);
  }

  function showFiles(report, listing) {
    const lists = $('#file-lists');
    lists.replaceChildren();
    if (!listing) return;
    if (listing.problem) {
      lists.append(element('p', { className: 'refused failure', id: 'files-problem',
                                  text: `The files could not all be listed: ${listing.problem}` }));
    }
    for (const image of report.images) {
      const system = image.file_system;
      const listed = listing.images.find((i) => i.index === image.index);
      if (!system || !system.layout || !listed || !listed.files) continue;
      const note = element('p', { className: 'map-note', 'aria-live': 'polite' });
      const zipPlace = element('div', { className: 'zip' });
      const zip = element('button', { type: 'button', className: 'needs-worker zip-files',
                                      text: 'All files as one zip' });
      zip.disabled = Boolean(busy);
      zip.addEventListener('click', () => zipFiles(image, zipPlace));
      zipPlace.append(zip);
      const section = element('div', { className: 'image-files' },
        element('h3', { text: `Image ${image.index}${image.name ? ` (${image.name})` : ''}: ` +
                              `N88-BASIC ${system.layout}, ${plural(listed.files.length, 'file')}, ` +
                              `${plural(system.free_clusters, 'cluster')} free ` +
                              `(${plural(system.free_bytes, 'byte')})` }),
        zipPlace, element('div', { className: 'table-wrap' }, fileTable(image, listed, system.layout, note)),
        note);
      section.setAttribute('data-files', image.index);
      lists.append(section);
    }
    $('#files').hidden = lists.children.length === 0;
  }

  // ---- A run ----------------------------------------------------------------------------

  let report = null;  // d88tool's report of the chosen file, once read
  // Counts the runs asked for, so that a run that a newer one replaced shows nothing.
  let generation = 0;

  function clearResults() {
    forgetDownloads();
    $('#images tbody').replaceChildren();
    $('#file-problems').replaceChildren();
    $('#summary').textContent = '';
    $('#messages').textContent = '';
    $('#raw-bytes').textContent = '';
    $('#exit-status').textContent = '';
    $('#headline').textContent = '';
    $('#downloads').replaceChildren();
    $('#run').hidden = true;
    $('#report').hidden = true;
    $('#file-lists').replaceChildren();
    $('#files').hidden = true;
  }

  // d88tool's JSON document from a run of `command`, or an error that says why there is none.
  function parseJson(result, command, what) {
    if (result.status !== 0) {
      throw new Error(`d88tool ${command} stopped with exit status ${result.status}: ` +
                      utf8.decode(result.output).trim());
    }
    try {
      return JSON.parse(utf8.decode(result.output));
    } catch (error) {
      throw new Error(`d88tool's ${what} could not be read (${error.message})`);
    }
  }

  const parseReport = (info) => parseJson(info, 'info', 'report');


  // Runs d88cut on the chosen file with the chosen letter (and d88tool's report, once per
  // file), and shows both.
  async function runAll({ newFile = false } = {}) {
    if (!chosen) return;
    const mine = ++generation;
    const started = performance.now();
    const name = chosen.name;
    const letter = $('#disk-letter').value;
    clearResults();
    if (newFile) {
      report = null;
      sectorsReport = null;
      fileListing = null;
    }
    $('#status').removeAttribute('data-ms');
    const args = letter ? [chosen.fileName, letter] : [chosen.fileName];
    try {
      const { cut, info, listing } = await busyWith(`Working on ${name}`, async (stage) => {
        // All asked at once: the worker answers them in turn, with no wait between.
        const [, cutResult, infoResult] = await Promise.all([
          ensureLoaded(), ask('cut', { letter }, stage), report ? null : ask('info', {}, stage)]);
        const parsed = infoResult && parseReport(infoResult);
        // The files, where an image holds a file system.
        let listing = null;
        if (parsed && parsed.images.some((image) => image.file_system && image.file_system.layout)) {
          // The files are one part of the results: when they cannot be listed, the rest stands.
          try {
            listing = parseListing(await ask('ls', {}, stage));
          } catch (error) {
            if (error instanceof Cancelled) throw error;
            listing = { images: [], problem: error.message };
          }
        }
        return { cut: cutResult, info: parsed, listing };
      });
      if (mine !== generation) return;
      if (info) {
        report = info;
        fileListing = listing;
      }
      const outcome = showCut(cut, report, letter, args);
      showReport(report, letter, outcome);
      showFiles(report, fileListing);
      setStatus(`${name}: done.`);
    } catch (error) {
      if (mine !== generation) return;
      clearResults();
      if (error instanceof Cancelled) setStatus(`${name}: cancelled.`, 'cancelled');
      else setStatus(`${name}: failed: ${error.message}`, 'failure');
    }
    // How long from the choice to the results, for measurements.
    $('#status').setAttribute('data-ms', (performance.now() - started).toFixed(1));
  }

  async function choose(files) {
    const file = files && files[0];
    if (!file) return;
    const mine = ++generation;
    const names = Array.from(files, (f) => f.name);
    $('#chosen').replaceChildren(files.length > 1 ?
      element('span', { text: `${files.length} files dropped; only the first, ${file.name}, is read:` },
              element('ul', {}, ...names.map((n) => element('li', { text: n })))) :
      element('span', { text: `Chosen: ${file.name}` }));
    if (busy) cancel();
    clearResults();
    setStatus(`Reading ${file.name}\u2026`);
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (mine === generation) await use(file.name, bytes, file);
  }

  async function use(name, bytes, blob = new Blob([bytes])) {
    // The programs see the file under the user's own name, as on a command line (the page
    // passes arguments one a line).
    let fileName = name.replace(/[\n/]/g, '_');
    if (fileName === '' || fileName === '.' || fileName === '..') fileName = 'disk.d88';
    chosen = { name, fileName, bytes, blob };
    loadedInWorker = false;
    await runAll({ newFile: true });
  }

  // The demo's sample, made in the worker by the same C++ as for the demo, then run.
  async function trySample() {
    const mine = ++generation;
    $('#chosen').textContent = 'Chosen: sample.d88 (the demo\'s sample: Disk A, then Disk B)';
    clearResults();
    try {
      const { bytes } = await busyWith('Making the sample', (stage) => ask('sample', {}, stage));
      if (mine === generation) await use('sample.d88', bytes);
    } catch (error) {
      if (mine !== generation) return;
      if (error instanceof Cancelled) setStatus('The sample: cancelled.', 'cancelled');
      else setStatus(`The sample: failed: ${error.message}`, 'failure');
    }
  }

  $('#d88-file').addEventListener('change', (event) => choose(event.target.files));
  $('#disk-letter').addEventListener('change', () => runAll());
  $('#cancel').addEventListener('click', () => cancel());
  $('#try-sample').addEventListener('click', () => trySample());
  $('#raw').addEventListener('toggle', () => $('#raw').onToggle?.());
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    choose(event.dataTransfer.files);
  });

  startWorker();
  setStatus('Choose or drop a D88 file.');
  document.body.setAttribute('data-ready', 'true');
})();
