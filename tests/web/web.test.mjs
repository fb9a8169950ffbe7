// The browser build in Debian's Chromium (headless, software GL): the pages
// scripts/web-test.sh made under $WEB_PAGES (template, demo and the small
// games beside this file), each served on 127.0.0.1 by the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { serve, launch, open, exited } from './harness.mjs';

const PAGES = process.env.WEB_PAGES;
assert.ok(PAGES, 'WEB_PAGES: the folder of built pages (scripts/web-test.sh sets it)');

let browser;
const servers = {};
before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  for (const s of Object.values(servers)) await s.close();
});

async function page(name, args, env, initScript) {
  servers[name] ||= await serve(path.join(PAGES, name));
  return open(browser, servers[name].url, args, env, initScript);
}

async function lineShows(lines, pattern, page, timeout = 60000) {
  const deadline = Date.now() + timeout;
  while (!lines.some((l) => pattern.test(l))) {
    if (Date.now() > deadline) assert.fail(`no console line matched ${pattern}; got:\n${lines.join('\n')}`);
    await page.waitForTimeout(100);
  }
}

// Waits until the page's storage (IndexedDB, written back in the background)
// holds a file whose path ends so.
async function storageHas(p, suffix) {
  await p.waitForFunction((end) => new Promise((resolve) => {
    const r = indexedDB.open('/save');
    r.onsuccess = () => {
      const db = r.result;
      if (!db.objectStoreNames.length) return resolve(false);
      const keys = db.transaction(db.objectStoreNames[0]).objectStore(db.objectStoreNames[0]).getAllKeys();
      keys.onsuccess = () => resolve(keys.result.some((k) => String(k).endsWith(end)));
    };
    r.onerror = () => resolve(false);
  }), suffix, {timeout: 10000, polling: 200});
}

test('the template loads, draws and keeps running', async () => {
  const {page: p, lines} = await page('template');
  await lineShows(lines, /template: started/, p);
  await p.waitForTimeout(500);
  assert.equal(await p.evaluate(() => window.trevanExit), undefined, lines.join('\n'));
  assert.ok(await p.evaluate(() => document.getElementById('error').hidden));
  const size = await p.evaluate(() => [Module.canvas.width, Module.canvas.height]);
  assert.deepEqual(size, [800, 600]);
  await p.close();
});

test('the demo plays itself to the end and quits with status 0', async () => {
  const {page: p, lines} = await page('demo', ['-autoplay', '-autoquit', '400']);
  assert.equal(await exited(p), 0, lines.join('\n'));
  assert.ok(lines.some((l) => /demo: new game/.test(l)), lines.join('\n'));
  assert.ok(!lines.some((l) => l.startsWith('ERROR:') || l.startsWith('pageerror')), lines.join('\n'));
  // Its log is kept with the saved files, and so is its settings file.
  await storageHas(p, '/game/trevan.log');
  await storageHas(p, '/game/autoplay.kvs');
  await p.close();
});

// The desktop build's run of the same clean copy of the demo, under a
// virtual display: its log and its screenshot are the reference.
function desktopDemo(frames, shotFrame) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trevan-web-ref-'));
  fs.cpSync(path.join(PAGES, 'src', 'demo'), path.join(dir, 'demo'), {recursive: true});
  const cwd = path.join(dir, 'demo');
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1024x768x24 -noreset', process.env.TREVAN,
                                   '-autoplay', '-autoquit', String(frames)],
                      {cwd, env: {...process.env, ALSOFT_DRIVERS: 'null', TREVAN_SCREENSHOT: `${cwd}/shot.png:${shotFrame}`},
                       timeout: 120000});
  assert.equal(r.status, 0, String(r.stderr));
  return {log: fs.readFileSync(path.join(cwd, 'trevan.log'), 'utf8').split('\n'),
          shot: fs.readFileSync(path.join(cwd, 'shot.png'))};
}

// Milliseconds measured on the way are the machine's, not the game's.
const demoLines = (lines) => lines.filter((l) => / demo: /.test(l))
  .map((l) => l.slice(l.indexOf('demo: ')).replace(/\d+ ms\b/g, 'N ms'));

test('the demo writes the desktop build\'s "demo:" lines in order, and draws its frame', async () => {
  // Frame 40: the title and its menu. A round's frames drift apart by a few
  // pixels as it goes on (87% alike at frame 250): its tiles animate by the
  // clock (time.ms), which is the machine's, not the frame count.
  const frames = 700, shotFrame = 40;
  const ref = desktopDemo(frames, shotFrame);
  const {page: p, lines} = await page('demo', ['-autoplay', '-autoquit', String(frames)],
                                      {TREVAN_SCREENSHOT: `/game/shot.png:${shotFrame}`});
  assert.equal(await exited(p), 0, lines.join('\n'));
  assert.deepEqual(demoLines(lines), demoLines(ref.log));

  // Both screenshots decoded by the browser, compared pixel by pixel.
  const web = await p.evaluate(() => Array.from(Module.FS.readFile('/game/shot.png')));
  const score = await p.evaluate(async ([a, b]) => {
    const decode = async (bytes) => {
      const img = await createImageBitmap(new Blob([new Uint8Array(bytes)], {type: 'image/png'}));
      const c = new OffscreenCanvas(img.width, img.height);
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, img.width, img.height);
    };
    const [x, y] = [await decode(a), await decode(b)];
    if (x.width !== y.width || x.height !== y.height) return {size: [x.width, x.height, y.width, y.height]};
    let same = 0;
    for (let i = 0; i < x.data.length; i += 4) {
      let d = 0;
      for (let k = 0; k < 3; ++k) d = Math.max(d, Math.abs(x.data[i + k] - y.data[i + k]));
      if (d <= 8) same++;
    }
    return {same: same / (x.width * x.height)};
  }, [web, Array.from(ref.shot)]);
  assert.ok(score.same >= 0.95, `pixels matching the desktop frame: ${JSON.stringify(score)}`);
  await p.close();
});

async function probe(args, initScript) {
  const opened = await page('probe', args, {}, initScript);
  await lineShows(opened.lines, /probe: started/, opened.page);
  return opened;
}

test('keys and mouse clicks reach the game, at the game\'s coordinates', async () => {
  const {page: p, lines} = await probe([]);
  const box = await p.locator('#canvas').boundingBox();
  // The canvas is scaled to fit the page: a click lands where it shows.
  const scale = box.width / 640;
  await p.mouse.click(box.x + 100 * scale, box.y + 50 * scale);
  await p.keyboard.press('ArrowLeft');
  await p.keyboard.press('KeyA');
  await p.keyboard.press('ShiftRight');
  await lineShows(lines, /probe: key right shift/, p);
  const got = lines.filter((l) => /probe: (key|click)/.test(l)).map((l) => l.slice(l.indexOf('probe: ')));
  assert.match(got[0], /^probe: click (99|100|101) (49|50|51) /);
  assert.deepEqual(got.slice(1), ['probe: key left', 'probe: key a', 'probe: key right shift']);
  await p.close();
});

test('a value saved with keyval is read back after the page is reloaded', async () => {
  const {page: p, lines} = await probe(['-keyval']);
  await lineShows(lines, /probe: visits 1$/, p);
  await storageHas(p, '/probe.kvs');
  lines.length = 0;
  await p.reload();
  await lineShows(lines, /probe: visits 2$/, p);
  await p.close();
});

test('http.get and http.post deliver status and body from another origin that allows it (CORS)', async () => {
  servers.api ||= await serve(path.join(PAGES, 'probe'));
  const {page: p, lines} = await probe(['-http', servers.api.url + 'echo']);
  await lineShows(lines, /probe: get /, p);
  await lineShows(lines, /probe: post /, p);
  const got = lines.filter((l) => /probe: (get|post) /.test(l)).map((l) => l.slice(l.indexOf('probe: '))).sort();
  assert.deepEqual(got, ['probe: get 200 GET - ', 'probe: post 200 POST text/plain hello']);
  await p.close();
});

test('a script error stops the game and shows in the error panel with its message and place', async () => {
  const {page: p, lines} = await probe(['-error']);
  assert.equal(await exited(p), 1, lines.join('\n'));
  assert.ok(await p.evaluate(() => !document.getElementById('error').hidden));
  const text = await p.locator('#error').innerText();
  assert.match(text, /the error asked for/);
  assert.match(text, /main\.lua:\d+/);
  await p.close();
});

// Counts the sound buffers the page starts (Emscripten's OpenAL plays each
// queued buffer of a source with one).
function countStartedBuffers() {
  window.startedBuffers = 0;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function(...a) { window.startedBuffers++; return start.apply(this, a); };
}

test('sound: the page makes an AudioContext, starts it on the first click, and the plays reach it', async () => {
  const {page: p, lines} = await probe(['-sound', 'sounds/pickup.wav'], countStartedBuffers);
  await lineShows(lines, /probe: sound played/, p);
  assert.ok(await p.evaluate(() => window.trevanPage.audioContexts.length >= 1));
  if (await p.evaluate(() => window.trevanPage.audioContexts[0].state === 'suspended'))
    assert.ok(await p.evaluate(() => !document.getElementById('audio-wait').hidden));
  await p.locator('#canvas').click();
  await p.waitForFunction(() => window.trevanPage.audioContexts.every((c) => c.state === 'running'), null, {timeout: 10000});
  assert.ok(await p.evaluate(() => document.getElementById('audio-wait').hidden));
  await p.waitForFunction(() => window.startedBuffers > 0, null, {timeout: 10000});
  assert.ok(!lines.some((l) => l.startsWith('ERROR:') || l.startsWith('pageerror')), lines.join('\n'));
  await p.close();
});

test('a game running its own loop around video.present gives the page its frames', async () => {
  // The page counts its animation frames while the loop runs: each
  // video.present hands control back to the browser.
  const {page: p, lines} = await page('probe', ['-ownloop', '90'], {}, () => {
    window.animationFrames = 0;
    const tick = () => { window.animationFrames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  await lineShows(lines, /probe: own loop frame 30$/, p);
  const during = await p.evaluate(() => window.animationFrames);
  await lineShows(lines, /probe: own loop frame 90$/, p);
  await lineShows(lines, /probe: started/, p);
  assert.ok(await p.evaluate(() => window.animationFrames) > during);
  await p.close();
});

test('a layer of 70000 sprites draws in the page', async () => {
  const {page: p, lines} = await probe(['-sprites', '70000']);
  await lineShows(lines, /probe: frame 30$/, p);
  assert.equal(await p.evaluate(() => window.trevanExit), undefined, lines.join('\n'));
  assert.ok(!lines.some((l) => l.startsWith('pageerror')), lines.join('\n'));
  await p.close();
});
