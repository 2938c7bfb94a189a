// The web pages in headless Chromium, one browser context per account:
// every page and frame loads without a script error, console error or
// failed request and runs its onload chain; the status list opens a slot
// page; an alarm raised on the simulated board colours its slot row; an
// administrator's settings reach the module; a viewer gets no settings.
//
//   node pages.mjs BASE_URL BOARDCTL ROOT SHOTS_DIR PROFILE_DIR SLOT MODEL \
//        ADMIN:PASSWORD OPERATOR:PASSWORD VIEWER:PASSWORD
//
// The card MODEL (an amplifier) is in SLOT, every other slot is empty.
// Prints one "ok: ..." line per check and ends with 0; a failure ends with
// 1 and says why.
import { fail, ok, until, navigatedAway, postIntoFrame, openContext } from './session.mjs';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';

const [base, boardctl, root, shots, profile, slot, model, ...accounts] = process.argv.slice(2);
if (accounts.length !== 3) {
  console.error('usage: node pages.mjs BASE_URL BOARDCTL ROOT SHOTS_DIR PROFILE_DIR SLOT MODEL ' +
                'ADMIN:PW OPERATOR:PW VIEWER:PW');
  process.exit(2);
}
const [admin, operator, viewer] = accounts.map((a) => {
  const at = a.indexOf(':');
  return { username: a.slice(0, at), password: a.slice(at + 1) };
});

const pages = [
  ['gateway', '/gateway.html'],
  ['status', '/product/system-status.html'],
  ['alarm', '/product/system-alarm.html'],
  ['command', '/product/system-command.html'],
  ['slot', `/product/slots/slot${slot}.html`],
  ['empty-slot', '/product/slots/slot1.html'],
];
const major = 'rgb(176, 0, 0)';  // #b00000

function board(...args) {
  return execFileSync(boardctl, args, { env: { ...process.env, ZELV_ROOT: root } })
    .toString().trim();
}


function clean(who, problems) {
  if (problems.length) fail(`${who}: ${problems.join(" | ")}`);
}

// Every page loads with its frames, and its onload chain ran to its end.
async function everyPage(who, { page, problems }) {
  for (const [name, path] of pages) {
    await page.goto(new URL(path, base).href, { waitUntil: 'load' });
    await page.waitForFunction(() => document.body.style.cursor === 'default');
    const started = await page.evaluate(() => document.getElementById('clock')?.textContent !== '');
    if (!started) fail(`${who}: ${name}: the clock did not start`);
    await page.screenshot({ path: `${shots}/${name}-${who}.png`, fullPage: true });
  }
  clean(who, problems);
  ok(`${who}: every page and frame loads and runs its onload chain`);
}

const contents = (page) => page.frameLocator('iframe[name="iframe_contents"]');
const slotRow = (page, n) =>
  contents(page).locator('div.rTableRow', { hasText: `Slot ${n}:` }).first().locator('div').first();

async function statusList({ page }) {
  await page.goto(new URL('/product/system-status.html', base).href);
  await contents(page).locator('div.rTableCell', { hasText: 'Empty' }).first().waitFor();
  const button = contents(page).locator(`input.bt_link[value="${model}"]`);
  await button.click();
  await page.waitForURL(`**/product/slots/slot${slot}.html`);
  await contents(page).locator('td.td_banner', { hasText: model }).last().waitFor();
  ok('the status list shows Empty and the model button opens the slot page');
}


async function refreshUntilClass(page, want, ms) {
  await page.goto(new URL('/product/system-status.html', base).href);
  let colour = '';
  await until(`slot ${slot} class ${want}`, ms, async () => {
    try {
      await postIntoFrame(page, 'form[name="system-status-refresh"] input[type="submit"]');
      await contents(page).locator('div.rTableRow').first().waitFor();
      // Class and colour are read together, from one document.
      const [cls, seen] = await slotRow(page, slot).evaluate(
        (e) => [e.getAttribute('class'), getComputedStyle(e).color]);
      colour = seen;
      return cls === want;
    } catch (e) {
      if (navigatedAway(e)) return false;
      throw e;
    }
  });
  return colour;
}

async function alarmColour({ page }) {
  board('set', slot, '27', 'Normal', 'MajorHiHi');
  board('alarm', slot, '0080');
  const colour = await refreshUntilClass(page, 'rTableSubject_major_alarm', 120000);
  if (colour !== major) fail(`the alarmed slot is coloured ${colour}`);
  board('set', slot, '27', 'Normal', 'Normal');
  board('alarm', slot, '0080');
  const plain = await refreshUntilClass(page, 'rTableSubject', 120000);
  if (plain === major) fail('the cleared slot stays red');
  ok('a raised alarm turns the slot row red and a cleared one plain');
}

async function adminSettings({ page, problems }) {
  await page.goto(new URL(`/product/slots/slot${slot}.html`, base).href);
  const frame = contents(page);
  // A radio of one channel.
  await frame.locator('form[name="Mode"] input[type="radio"][value="0"]').check();
  await frame.locator('form[name="Mode"] input[type="submit"]').click();
  await until('gain mode 0 on the module', 30000, () => board('get', slot, '50') === 'OK 0');
  // The page written after the post shows the module's value: load it
  // afresh, so that the next steps run on the new page, not the old one.
  const checked = frame.locator('form[name="Mode"] input[type="radio"][value="0"]:checked');
  await until('gain mode 0 on the page', 60000, async () => {
    await page.reload();
    return (await checked.count()) > 0;
  });
  // The range linked to the mode: group "0" is shown; its slider is set.
  const slider = frame.locator('form[name="GainSet"] input[type="range"]');
  await slider.evaluate((e) => {
    e.value = '12.5';
    e.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await frame.locator('form[name="GainSet"] input[type="submit"]').click();
  await until('gain setting 12.5 on the module', 30000,
              () => board('get', slot, '56') === 'OK 12.5');
  await until('gain setting 12.5 on the page', 30000, async () => {
    await page.reload();
    return (await frame.locator('form[name="GainSet"] input[type="text"]').inputValue()) === '12.5';
  });
  ok('a radio and a range submitted change the module, and the frame shows them');

  // A readback of the system command page answers in the response frame.
  await page.goto(new URL('/product/system-command.html', base).href);
  await page.click('form[name="hostname"] input[type="submit"][value="Readback"]');
  const response = page.frameLocator('iframe[name="IPC-Response"]');
  await response.locator('body').filter({ hasText: 'hostname' }).waitFor();
  clean('admin', problems);
  ok('a readback answers in the response frame');
}

async function operatorSettings({ page }) {
  await page.goto(new URL(`/product/slots/slot${slot}.html`, base).href);
  // As for the viewer: the frame shows the page rewritten for this user
  // once the post is answered, which a loaded machine can take long over.
  await until('a slot page with the provision section', 120000, async () => {
    try {
      await postIntoFrame(page, 'form[name="slot-refresh"] input[type="submit"]');
      return (await contents(page).locator('form[name="Mode"]').count()) > 0;
    } catch (e) {
      if (navigatedAway(e)) return false;
      throw e;
    }
  });
  ok('an operator sees the provision section');
}

async function viewerLimits({ page, problems, context }) {
  await page.goto(new URL(`/product/slots/slot${slot}.html`, base).href);
  // The frame shows the page rewritten for this user once the post is
  // answered (pages are shared: the last writer's user decides). Each try
  // posts the refresh again and reads the frame it loads.
  await until('a slot page without setting forms', 120000, async () => {
    try {
      await postIntoFrame(page, 'form[name="slot-refresh"] input[type="submit"]');
      const banner = await contents(page).locator('td.td_banner', { hasText: model }).count();
      const forms = await contents(page).locator('input[name="source"][value="slot-command"]').count();
      return banner > 0 && forms === 0;
    } catch (e) {
      if (navigatedAway(e)) return false;
      throw e;
    }
  });
  await page.goto(new URL('/product/system-command.html', base).href);
  const submits = await page.locator('input[type="submit"][value="Submit"]').count();
  const readbacks = await page.locator('input[type="submit"][value="Readback"]').count();
  if (submits !== 0 || readbacks === 0) fail(`the viewer's command page has ${submits} Submit buttons`);
  // A setting posted by hand changes nothing.
  const before = board('get', slot, '50');
  await context.request.post(new URL('/cgi-bin/http-server', base).href, {
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    data: `source=slot-command&slot-id=${slot}&command-name=Mode&ifIndex=1&Submit=Submit&cvalue=1`,
    maxRedirects: 0,
  });
  if (board('get', slot, '50') !== before) fail('a viewer\'s forced setting reached the module');
  clean('viewer', problems);
  ok('a viewer gets no provision section, only Readback buttons, and cannot set');
}

let status = 0;
const open = [];
try {
  mkdirSync(shots, { recursive: true });
  const a = await openContext(profile, admin);
  open.push(a);
  await everyPage('admin', a);
  await statusList(a);
  await adminSettings(a);
  await alarmColour(a);
  const o = await openContext(profile, operator);
  open.push(o);
  await operatorSettings(o);
  const v = await openContext(profile, viewer);
  open.push(v);
  await everyPage('viewer', v);
  await viewerLimits(v);
} catch (e) {
  console.error(`browser test: ${e.message}`);
  status = 1;
} finally {
  for (const c of open) await c.context.close();
}
process.exit(status);
