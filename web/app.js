// The page: runs d88cut and d88tool (compiled to WebAssembly) on a chosen D88 file in an
// in-memory file system, and shows what they print and write. Nothing is sent anywhere.
'use strict';

(() => {
  const $ = (selector) => document.querySelector(selector);
  const shiftJis = new TextDecoder('shift_jis');
  const ascii = new TextDecoder('ascii');
  const expectedSums = { A: 32976, B: 35824 };
  let module = null;
  let chosen = null;  // { name, bytes }
  let runCount = 0;
  let urls = [];

  // One program run as a fresh process in a folder of its own: exit status and output bytes.
  function run(program, args) {
    const status = module.ccall('web_run', 'number', ['string', 'string'],
                                [program, args.join('\n')]);
    return { status, output: module.FS.readFile('/run/output') };
  }

  function element(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (key === 'text') node.textContent = value;
      else if (key.startsWith('data-')) node.setAttribute(key, value);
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

  // A file name for an image's raw copy: its disk name, kept to safe characters.
  function rawName(image) {
    const name = image.name.replace(/\\x[0-9A-F]{2}/g, '_').replace(/[^A-Za-z0-9._-]+/g, '_')
      .replace(/^[._]+|_+$/g, '');
    return `${name || 'disk'}-${image.index}.img`;
  }

  // Flattens image `index` in `dir`: the normal file, or the reason and the forced file.
  function flatten(dir, fileName, image) {
    const cell = element('td');
    const out = `${dir}/flat.img`;
    const normal = run('d88tool', ['flatten', fileName, String(image.index), out]);
    if (normal.status === 0) {
      cell.append(downloadLink(`download-image-${image.index}`, rawName(image),
                               module.FS.readFile(out), rawName(image)));
      module.FS.unlink(out);
      return cell;
    }
    cell.append(element('span', { className: 'refused', text: ascii.decode(normal.output).trim() }));
    const forced = run('d88tool', ['flatten', '--force', fileName, String(image.index), out]);
    if (forced.status === 0) {
      cell.append(' ', downloadLink(`download-image-${image.index}-forced`, rawName(image),
                                    module.FS.readFile(out), 'forced, gaps zero-filled'));
      module.FS.unlink(out);
    }
    return cell;
  }

  function sumCell(letter, identification) {
    const sum = identification.sum === null ? `${identification.bytes} bytes` : identification.sum;
    const text = `${sum} / ${expectedSums[letter]}`;
    return element('td', { className: identification.matches ? 'match' : '', text });
  }

  function detailsRow(image, columns) {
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
    const cell = element('td', { colSpan: columns },
                         element('h4', { text: 'Problems' }), problems,
                         element('h4', { text: 'Tracks' }), tracks);
    const row = element('tr', { className: 'details', hidden: true }, cell);
    row.setAttribute('data-details', image.index);
    return row;
  }

  function showReport(report, dir, fileName) {
    const body = $('#images tbody');
    body.replaceChildren();
    const columns = $('#images thead tr').children.length;
    for (const image of report.images) {
      const recognition = image.recognition;
      const verdict = recognition.verdict || '';
      const toggle = element('button', { type: 'button', text: String(image.index) });
      toggle.setAttribute('aria-expanded', 'false');
      toggle.setAttribute('aria-label', `Image ${image.index}: show problems and tracks`);
      const row = element('tr', {},
        element('td', {}, toggle),
        element('td', { text: image.name }),
        element('td', { text: image.media || `0x${image.media_type.toString(16)}` }),
        element('td', { text: verdict ? `Disk ${verdict}` : 'none' }),
        sumCell('A', recognition.disk_a), sumCell('B', recognition.disk_b),
        element('td', { text: verdict ?
          `${recognition.cut_bytes} of ${recognition.cut_length} (${recognition.cut_file})` : '' }),
        element('td', { text: String(image.problems.length) }),
        flatten(dir, fileName, image));
      row.setAttribute('data-image', image.index);
      row.setAttribute('data-verdict', verdict);
      row.setAttribute('data-problems', image.problems.length);
      const details = detailsRow(image, columns);
      toggle.addEventListener('click', () => {
        details.hidden = !details.hidden;
        toggle.setAttribute('aria-expanded', String(!details.hidden));
      });
      body.append(row, details);
    }
    const list = $('#file-problems');
    list.replaceChildren();
    for (const problem of report.problems) {
      list.append(element('li', { text: `${problem.kind}: ${problem.message}` }));
    }
    $('#summary').textContent = `${report.file_size} bytes, ${report.images.length} image` +
      (report.images.length === 1 ? '' : 's') + '.';
    $('#report').hidden = false;
  }

  function runAll() {
    if (!module || !chosen) return;
    for (const url of urls) URL.revokeObjectURL(url);
    urls = [];
    // A folder of its own for every run, as a fresh process in an empty folder.
    const dir = `/work${++runCount}`;
    module.FS.mkdir(dir);
    module.FS.chdir(dir);
    // The programs see the file under the user's own name, as on a command line.
    let fileName = chosen.name.replace(/[\n/]/g, '_');
    if (fileName === '' || fileName === '.' || fileName === '..') fileName = 'disk.d88';
    module.FS.writeFile(`${dir}/${fileName}`, chosen.bytes);
    const letter = $('#disk-letter').value;
    const args = letter ? [fileName, letter] : [fileName];
    const cut = run('d88cut', args);
    $('#command').textContent = args.join(' ');
    $('#messages').textContent = shiftJis.decode(cut.output);
    $('#raw-bytes').textContent = hexDump(cut.output);
    $('#exit-status').textContent = String(cut.status);
    const downloads = $('#downloads');
    downloads.replaceChildren();
    for (const name of ['MUSIC', 'DRIVER']) {
      const path = `${dir}/${name}`;
      if (module.FS.analyzePath(path).exists && name !== fileName) {
        const bytes = module.FS.readFile(path);
        downloads.append(element('li', {},
          downloadLink(`download-${name}`, name, bytes, name), ` (${bytes.length} bytes)`));
      }
    }
    if (downloads.children.length === 0) downloads.append(element('li', { text: 'none' }));
    $('#run').hidden = false;

    const info = run('d88tool', ['info', '--json', fileName]);
    if (info.status === 0) {
      showReport(JSON.parse(ascii.decode(info.output)), dir, fileName);
    } else {
      $('#report').hidden = true;
    }
    for (const name of module.FS.readdir(dir)) {
      if (name !== '.' && name !== '..') module.FS.unlink(`${dir}/${name}`);
    }
    module.FS.chdir('/');
    module.FS.rmdir(dir);
    $('#status').textContent = `${chosen.name}: done.`;
  }

  async function choose(file) {
    if (!file) return;
    const started = performance.now();
    $('#status').textContent = `Reading ${file.name}\u2026`;
    chosen = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
    $('#status').textContent = `Working on ${file.name}\u2026`;
    await new Promise((resolve) => setTimeout(resolve, 0));  // let the status show
    runAll();
    // How long from the choice to the results, for measurements.
    $('#status').setAttribute('data-ms', (performance.now() - started).toFixed(1));
  }

  $('#d88-file').addEventListener('change', (event) => choose(event.target.files[0]));
  $('#disk-letter').addEventListener('change', runAll);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    choose(event.dataTransfer.files[0]);
  });

  createD88Web().then((instance) => {
    module = instance;
    module.FS.mkdir('/run');
    $('#status').textContent = 'Choose or drop a D88 file.';
    document.body.setAttribute('data-ready', 'true');
    runAll();
  });
})();
