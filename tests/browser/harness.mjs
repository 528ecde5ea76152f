// Browser test harness: starts the real program (built beforehand; this
// module builds nothing), reads its start address, drives Debian Chromium
// with Playwright against it, and cleans everything up.
//
//   import { startFakeSite, openApp } from './harness.mjs';
//
//   const site = await startFakeSite(scenario);          // tests/fakes/fake-site.mjs
//   const app = await openApp({ site });                  // program + Chromium + page
//   await app.page.getByRole('button', { name: '질문 검색' }).click();
//   await app.close();
//
// The program is `TOVELMARRO_BIN` (default build/tovelmarro). It runs without
// a display, so it prints its start address on stdout and serves; its data
// and cache folders go to a fresh temporary folder per start. `connectTo`
// and `caFile` point its outside-site client at a fake site (the settings
// TOVELMARRO_CONNECT_TO and TOVELMARRO_CA_FILE).

import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { FakeSite } from '../fakes/fake-site.mjs';

export const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const programPath = resolve(repoRoot, process.env.TOVELMARRO_BIN ?? 'build/tovelmarro');
export const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
export const chromiumArgs = Object.freeze([
  '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
  '--disable-component-update', '--no-first-run',
]);

const startLimitMs = 10000;

/**
 * Starts the fake question site in this process with a scenario (format in
 * tests/fakes/README.md). Returns the FakeSite: `load(scenario)` swaps the
 * scenario, `stats` counts requests, `close()` ends it.
 */
export async function startFakeSite(scenario = {}) {
  const site = new FakeSite();
  site.load(scenario);
  await site.start();
  return site;
}

/**
 * Starts the program. Options: `site` (a started FakeSite: sets both
 * settings below), `connectTo` (comma-separated
 * HOST:PORT:CONNECT_HOST:CONNECT_PORT, or a list of them), `caFile` (PEM
 * bundle to trust), `env` (more variables), `home` (a folder to use as the
 * configuration home instead of a fresh one; kept on stop).
 * Resolves with {address, origin, home, child, output(), stop()}.
 */
export async function startProgram({ site, connectTo, caFile, env = {}, home } = {}) {
  if (site) {
    const info = site.info();
    connectTo ??= info.connectTo;
    caFile ??= info.caFile;
  }
  const ownHome = !home;
  const folder = home ?? await mkdtemp(join(tmpdir(), 'tovelmarro-browser-'));
  const childEnv = { ...process.env, ...env };
  delete childEnv.DISPLAY;
  delete childEnv.WAYLAND_DISPLAY;
  childEnv.HOME = folder;
  childEnv.XDG_CONFIG_HOME = join(folder, 'config');
  childEnv.XDG_CACHE_HOME = join(folder, 'cache');
  if (connectTo) childEnv.TOVELMARRO_CONNECT_TO = Array.isArray(connectTo) ? connectTo.join(',') : connectTo;
  if (caFile) childEnv.TOVELMARRO_CA_FILE = caFile;

  const child = spawn(programPath, [], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolveExit) => child.once('exit', (code, signal) => resolveExit({ code, signal })));

  const address = await new Promise((resolveAddress, rejectAddress) => {
    const timer = setTimeout(() => rejectAddress(new Error(`no start address within ${startLimitMs} ms: ${stderr}`)), startLimitMs);
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      stdout += chunk;
      const line = stdout.split('\n').find((text, i, all) => i < all.length - 1 && text.trim());
      if (line) {
        clearTimeout(timer);
        resolveAddress(line.trim());
      }
    });
    child.once('error', (error) => { clearTimeout(timer); rejectAddress(error); });
    exited.then(({ code, signal }) => {
      clearTimeout(timer);
      rejectAddress(new Error(`the program ended before serving (${code ?? signal}): ${stderr}`));
    });
  });

  let stopped = null;
  async function stop() {
    if (!stopped) {
      stopped = (async () => {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
        const ended = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 3000))]);
        if (!ended) {
          child.kill('SIGKILL');
          await exited;
        }
        if (ownHome) await rm(folder, { recursive: true, force: true });
      })();
    }
    return stopped;
  }

  return {
    address,
    origin: new URL(address).origin,
    home: folder,
    configHome: childEnv.XDG_CONFIG_HOME,
    child,
    exited,
    output: () => ({ stdout, stderr }),
    stop,
  };
}

/** Launches Debian Chromium headless with the flags this machine needs. */
export function launchChromium(extraArgs = []) {
  return chromium.launch({ executablePath: chromiumPath, args: [...chromiumArgs, ...extraArgs] });
}

/**
 * Starts the program and Chromium and opens the start address in a new page.
 * Options are those of startProgram plus `browser` (a Chromium from
 * launchChromium to share between tests; its context is closed, not the
 * browser), `viewport`, `contextOptions` (more Playwright context options,
 * e.g. {hasTouch: true}), `beforeLoad(page,
 * context)` (runs before the page loads: routes, clock, init scripts).
 * Resolves with {program, browser, context, page, errors, close()}; `errors`
 * collects uncaught page errors.
 */
export async function openApp({
  browser: shared, viewport = { width: 1280, height: 900 }, contextOptions = {}, beforeLoad, ...programOptions
} = {}) {
  const program = await startProgram(programOptions);
  let browser = shared ?? null;
  let context = null;
  const closeBrowser = () => (shared ? context?.close() : browser?.close())?.catch(() => {});
  try {
    browser ??= await launchChromium();
    context = await browser.newContext({ viewport, ...contextOptions });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    if (beforeLoad) await beforeLoad(page, context);
    await page.goto(program.address);
    const close = async () => {
      await closeBrowser();
      await program.stop();
    };
    return { program, browser, context, page, errors, close };
  } catch (error) {
    await closeBrowser();
    await program.stop();
    throw error;
  }
}
