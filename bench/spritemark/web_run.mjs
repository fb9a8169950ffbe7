// Runs the spritemark page (bench/spritemark/web.py) in headless Chromium and
// prints the lines the game wrote: node web_run.mjs PAGEDIR SCENES SIZES
import { serve, launch, open, exited } from '../../tests/web/harness.mjs';

const [root, scenes, sizes] = process.argv.slice(2);
const server = await serve(root);
const browser = await launch();
const {page, lines} = await open(browser, server.url, ['/game/game.txt', scenes, sizes]);
const status = await exited(page, 3600000);
if (status !== 0) throw new Error(`spritemark stopped with ${status}:\n${lines.join('\n')}`);
process.stdout.write(await page.evaluate(() => Module.FS.readFile('/game/game.txt', {encoding: 'utf8'})));
await browser.close();
await server.close();
