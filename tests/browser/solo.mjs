// The web pages of a single-unit chassis in headless Chromium (Debian's
// /usr/bin/chromium, driven by playwright-core): logs in, presses the
// Readback of a module attribute on the system command page until its
// reply shows the value, then refreshes the status page until its contents
// show a module value.
//
//   node solo.mjs BASE_URL USER PASSWORD PROFILE_DIR LABEL READ_VALUE STATUS_VALUE
//
// Prints "reply: <text>" and "status: <row>" and ends with 0; any failure
// ends with 1 and says why.
import { chromium } from 'playwright-core';

const [base, username, password, profile, label, readValue, statusValue] = process.argv.slice(2);
if (!statusValue) {
  console.error('usage: node solo.mjs BASE_URL USER PASSWORD PROFILE_DIR LABEL READ_VALUE STATUS_VALUE');
  process.exit(2);
}

const flags = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const deadlineMs = 40000;

function fail(why) {
  throw new Error(why);
}
const compact = (text) => text.replace(/[\s\u00a0]+/g, ' ').trim();

// A frame's document can be replaced under a read: such a read is tried again.
function navigatedAway(e) {
  return /Execution context was destroyed|Target closed|frame was detached/i.test(e.message);
}

async function until(what, step) {
  const end = Date.now() + deadlineMs;
  let last = '';
  while (Date.now() < end) {
    try {
      const got = await step();
      if (got.ok) return got.text;
      last = got.text;
    } catch (e) {
      if (!navigatedAway(e)) throw e;
    }
  }
  fail(`${what} not seen in ${deadlineMs} ms (last: "${last}")`);
}

// Presses a submit button and waits for the web server's answer to it.
async function post(button) {
  await Promise.all([
    page.waitForResponse((r) => r.url().includes('/cgi-bin/http-server')),
    page.click(button),
  ]);
}

const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: flags,
  httpCredentials: { username, password },
  timeout: 30000,
});
const page = context.pages()[0] ?? (await context.newPage());
let status = 0;
try {
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));

  const opened = await page.goto(new URL('/product/system-command.html', base).href);
  if (!opened || opened.status() !== 200) fail(`command page answered ${opened && opened.status()}`);
  const response = page.frameLocator('iframe[name="IPC-Response"]').locator('body');
  const reply = await until(`the readback of ${label} showing ${readValue}`, async () => {
    await post(`form[name="${label}"] input[type="submit"][value="Readback"]`);
    await response.filter({ hasText: label }).waitFor();
    const text = compact(await response.innerText());
    return { ok: text.includes(readValue), text };
  });
  console.log(`reply: ${reply}`);

  await page.goto(new URL('/product/system-status.html', base).href);
  const contents = page.frameLocator('iframe[name="iframe_contents"]');
  const row = await until(`the status page showing ${statusValue}`, async () => {
    await post('form[name="system-status-refresh"] input[type="submit"]');
    await contents.locator('div.rTable').first().waitFor();
    const cells = contents.locator('div.rTableRow', { hasText: statusValue });
    if ((await cells.count()) === 0) return { ok: false, text: '' };
    return { ok: true, text: compact(await cells.first().innerText()) };
  });
  console.log(`status: ${row}`);
  if (errors.length) fail(`script errors: ${errors.join('; ')}`);
} catch (e) {
  console.error(`browser test: ${e.message}`);
  status = 1;
} finally {
  await context.close();
}
process.exit(status);
