import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { Cloud } from './support/cloud';
import { signIn } from './support/cloud-app';
import { cloudSuite } from './support/cloud-suite';

const suite = cloudSuite();
let cloud: Cloud;

beforeAll(() => {
  cloud = suite.cloud();
});

async function user(phone: string, nickname: string): Promise<Page> {
  const a = await suite.open();
  await signIn(a.page, cloud, phone, nickname);
  await a.page.click('[data-nav="cloud"]');
  await a.page.waitForSelector('#space-name');
  return a.page;
}

const text = (page: Page, sel: string) => page.textContent(sel).then((t) => t ?? '');
const spaceNamed = (page: Page, name: string) =>
  page.waitForFunction((n) => document.getElementById('space-name')!.textContent === n, name);
const confirm = (page: Page) => page.click('#cfm-btns .primary');

async function createSpace(page: Page, name: string): Promise<void> {
  await page.click('#nav-spaces [data-action="new"]');
  await page.waitForSelector('#dlg-newspace[open]');
  await page.fill('#newsp-name', name);
  await page.click('#newsp-go');
  await spaceNamed(page, name);
}

describe('spaces', () => {
  it('creates a public space within the allowance, invites by code, transfers it and leaves', async () => {
    const owner = await user('13900139000', '老周');
    await owner.click('#nav-spaces [data-action="new"]');
    expect(await owner.$$eval('#newsp-plan dd', (dd) => dd.map((d) => d.textContent))).toEqual([
      '普通',
      '5 GB',
      '10 人（含你自己）',
      '已拥有 0 / 最多 1 个',
    ]);
    // Twenty-one characters are refused even if the field's limit is bypassed.
    await owner.evaluate(() => ((document.getElementById('newsp-name') as HTMLInputElement).value = '一'.repeat(21)));
    await owner.click('#newsp-go');
    expect(await text(owner, '#newsp-err')).toBe('空间名称要 1～20 个字');
    await owner.fill('#newsp-name', '  茶苑 ');
    await owner.click('#newsp-go');
    await spaceNamed(owner, '茶苑');
    expect(await text(owner, '#space-tag')).toBe('公共 · 我是所有者');
    expect(await text(owner, '#space-stat')).toBe('0 个作品');
    expect(await text(owner, '#sp-members')).toBe('成员 1/10');
    expect(await text(owner, '#cap-used')).toBe('已用 0 KB');
    expect(await text(owner, '#cap-total')).toBe('共 5 GB');
    // The allowance is used up: no more "新建公共空间".
    expect(await owner.$$eval('#nav-spaces .nav-space', (b) => b.map((x) => x.textContent))).toEqual([
      '我的空间',
      '茶苑',
      '加入空间',
    ]);
    expect(await owner.getAttribute('#nav-spaces [data-space].on', 'title')).toBe('公共空间');

    await owner.click('#sp-invite');
    await owner.waitForSelector('#dlg-space[open]');
    expect(await text(owner, '#set-title')).toBe('邀请成员');
    await owner.click('#set-make-invite');
    await owner.waitForSelector('#set-code');
    const code = (await text(owner, '#set-code')).replace(' ', '');
    expect(code).toMatch(/^\d{8}$/);
    expect(await text(owner, '#set-invite-status')).toMatch(/^\d+\/\d\d \d\d:\d\d 到期 · 已有 0 人用这个码加入$/);
    expect(await owner.getAttribute('.chip.on', 'data-days')).toBe('7');
    await owner.click('.chip[data-days="null"]');
    await owner.waitForFunction(() =>
      document.getElementById('set-invite-status')?.textContent?.startsWith('长期有效'),
    );
    await owner.click('#set-copy-code');
    await owner.waitForFunction(() => document.getElementById('set-copy-code')!.textContent !== '复制');
    expect(await text(owner, '#set-copy-code')).toBe('已复制');
    expect(await owner.evaluate(() => navigator.clipboard.readText().catch(() => 'unreadable'))).toMatch(
      /^(\d{8}|unreadable)$/,
    );
    const url = (await owner.getAttribute('#set-url', 'title'))!;
    expect(url.endsWith(`/cut-join/${code}`)).toBe(true);
    await owner.click('#set-done');

    // The second user joins with the code as someone would type it, full-width and spaced.
    const member = await user('13900139001', '小吴');
    await member.click('#nav-spaces [data-action="join"]');
    const wide = code.replace(/\d/g, (d) => String.fromCharCode(0xff10 + Number(d)));
    await member.fill('#join-code', `${wide.slice(0, 4)} ${wide.slice(4)}`);
    await member.waitForFunction(() => !document.getElementById('join-card')!.hidden);
    expect(await text(member, '#join-card')).toBe('茶苑所有者 老周 · 9000 · 现有 1/10 人');
    expect(await text(member, '#join-go')).toBe('加入「茶苑」');
    await member.click('#join-go');
    await spaceNamed(member, '茶苑');
    expect(await text(member, '#cloud-msg')).toBe('已加入「茶苑」');
    expect(await text(member, '#space-tag')).toBe('公共 · 成员');
    expect(await text(member, '#space-stat')).toBe('所有者 老周 · 9000 · 0 个作品');
    expect(await member.isHidden('#sp-invite')).toBe(true);

    // The link of another host is read for its code all the same; joined already.
    await member.click('#nav-spaces [data-action="join"]');
    await member.fill('#join-code', `https://cut.other.example/cut-join/${code}`);
    await member.waitForFunction(() => document.getElementById('join-err')!.textContent !== '');
    expect(await text(member, '#join-err')).toBe('你已经在这个空间里了');
    expect(await text(member, '#join-go')).toBe('打开「茶苑」');
    await member.keyboard.press('Escape');

    // The owner sees the member and hands the space over.
    await owner.click('[data-nav="local"]');
    await owner.click('[data-nav="cloud"]');
    await owner.waitForFunction(() => document.getElementById('sp-members')!.textContent === '成员 2/10');
    await owner.click('#sp-settings');
    await owner.waitForSelector('.member-row >> text=小吴');
    const rows = await owner.$$eval('.member-row', (r) => r.map((x) => x.textContent));
    expect(rows[0]).toMatch(/^老老周（我）所有者尾号 9000 · 建立者$/);
    expect(rows[1]).toMatch(/^小小吴尾号 9001 · \d\d-\d\d 加入转让给他移除$/);
    await owner.click('.member-row >> text=转让给他');
    expect(await text(owner, '#cfm-title')).toBe('把「茶苑」转让给 小吴 · 9001？');
    expect(await text(owner, '#cfm-desc')).toBe('转让后你变成普通成员，容量和人数按 小吴 的档位算。');
    await confirm(owner);
    await owner.waitForSelector('#dlg-space', { state: 'hidden' });
    await owner.waitForFunction(() => document.getElementById('space-tag')!.textContent === '公共 · 成员');
    // Owning no public space any more, the old owner may create one again.
    await owner.waitForSelector('#nav-spaces [data-action="new"]');

    await owner.click('#sp-settings');
    await owner.waitForSelector('#set-leave');
    expect(await text(owner, '#set-left')).toContain('所有者是 小吴 · 9001。要邀请别人，请找所有者要邀请码。');
    await owner.click('#set-leave');
    expect(await text(owner, '#cfm-title')).toBe('退出「茶苑」？');
    await confirm(owner);
    await spaceNamed(owner, '我的空间');
    expect(await owner.$$eval('#nav-spaces [data-space]', (b) => b.map((x) => x.textContent))).toEqual(['我的空间']);

    // The new owner removes nobody (alone now) and sees the invitation kept.
    await member.click('[data-nav="local"]');
    await member.click('[data-nav="cloud"]');
    await member.waitForFunction(() => document.getElementById('space-tag')!.textContent === '公共 · 我是所有者');
    expect(await text(member, '#sp-members')).toBe('成员 1/10');
  });

  it('shows a disabled space as read-only', async () => {
    const owner = await user('13900139002', '老钱');
    await createSpace(owner, '竹林');
    const guest = await user('13900139003', '小孙');
    await owner.click('#sp-invite');
    await owner.click('#set-make-invite');
    const code = (await text(owner, '#set-code')).replace(' ', '');
    await owner.click('#set-done');
    await guest.click('#nav-spaces [data-action="join"]');
    await guest.fill('#join-code', code);
    await guest.waitForFunction(() => !document.getElementById('join-go')!.hasAttribute('disabled'));
    await guest.click('#join-go');
    await spaceNamed(guest, '竹林');

    const sid = cloud.sql("SELECT id FROM spaces WHERE name = '竹林'").trim();
    cloud.admin('disable-space', sid);
    await owner.click('[data-nav="local"]');
    await owner.click('[data-nav="cloud"]');
    await owner.waitForSelector('#space-off', { state: 'visible' });
    expect(await text(owner, '#space-off')).toBe('这个空间被站长停用了：只能查看和下载，不能上传、新建、改名、邀请。');
    expect(await owner.isHidden('#sp-invite')).toBe(true);
    await owner.click('#sp-settings');
    await owner.waitForSelector('.member-row >> text=小孙');
    expect(await owner.isDisabled('#set-name')).toBe(true);
    expect(await owner.$$eval('.member-row button', (b) => b.length)).toBe(0);
    expect(await owner.$$eval('.chip', (c) => c.every((x) => (x as HTMLButtonElement).disabled))).toBe(true);
    expect(await owner.$('#set-reset')).toBeNull();
    // Deleting stays possible: it only moves the space to the bin.
    expect(await owner.isVisible('#set-delete')).toBe(true);
    await owner.click('#set-done');

    // Enabled again, the owner removes the member; the card follows.
    cloud.admin('enable-space', sid);
    await owner.click('[data-nav="local"]');
    await owner.click('[data-nav="cloud"]');
    await owner.waitForSelector('#space-off', { state: 'hidden' });
    await owner.click('#sp-members');
    expect(await text(owner, '#set-title')).toBe('成员');
    await owner.click('.member-row >> text=移除');
    expect(await text(owner, '#cfm-title')).toBe('把 小孙 · 9003 移出「竹林」？');
    await confirm(owner);
    await owner.waitForFunction(() => document.querySelectorAll('.member-row').length === 1);
    expect(await text(owner, '#sp-members')).toBe('成员 1/10');
    await owner.click('#set-done');

    // Deleting puts it in the bin, greyed, with restoration offered.
    await owner.click('#sp-settings');
    await owner.click('#set-delete');
    expect(await text(owner, '#cfm-title')).toBe('删除「竹林」？');
    await confirm(owner);
    await spaceNamed(owner, '我的空间');
    const gone = owner.locator('#nav-spaces .nav-space.gone');
    expect(await gone.textContent()).toBe('竹林（回收站）');
    await gone.click();
    expect(await text(owner, '#cfm-title')).toBe('恢复「竹林」？');
    await confirm(owner);
    await spaceNamed(owner, '竹林');
    expect(await owner.$$eval('#nav-spaces .gone', (g) => g.length)).toBe(0);
  });
});
