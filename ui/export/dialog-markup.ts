// The export dialog's element structure. Kept apart from its behaviour so dialog.ts reads as logic.

interface Choice {
  label: string;
  value: string | number;
}

const options = (choices: Choice[]): string =>
  choices.map((c) => `<option value="${c.value}">${c.label}</option>`).join('');

const row = (label: string, control: string, id = ''): string =>
  `<div class="ex-row"${id ? ` id="${id}"` : ''}><span class="ex-label">${label}</span><div class="ex-ctl">${control}</div></div>`;

const select = (id: string, choices: Choice[]): string => `<select id="${id}">${options(choices)}</select>`;

const hz = [
  { label: '44100 Hz', value: 44100 },
  { label: '48000 Hz', value: 48000 },
];

function section(sec: string, checkId: string, title: string, body: string, note = ''): string {
  return `<section class="ex-sec" data-sec="${sec}">
    <header class="ex-sec-head">
      <label class="ex-check"><input type="checkbox" id="${checkId}"><span>${title}</span></label>
      <button type="button" class="ex-fold" title="收起 / 展开">▲</button>
    </header>
    <div class="ex-sec-body">${body}${note ? `<p class="ex-note">${note}</p>` : ''}</div>
  </section>`;
}

const videoSection = section(
  'video',
  'ex-video',
  '视频导出',
  [
    row(
      '分辨率',
      `<input type="hidden" id="ex-res"><div class="ex-drop"><button type="button" id="ex-res-btn" class="ex-select"></button><div id="ex-res-menu" class="ex-menu" hidden></div></div>`,
    ),
    row(
      '格式',
      select('ex-format', [
        { label: 'MP4', value: 'mp4' },
        { label: 'MOV', value: 'mov' },
      ]),
    ),
    row(
      '帧率',
      select(
        'ex-fps',
        [24, 25, 30, 50, 60].map((v) => ({ label: String(v), value: v })),
      ),
    ),
    row(
      '视频码率',
      `${select('ex-bitrate', [
        { label: '更低', value: 'lower' },
        { label: '推荐', value: 'recommended' },
        { label: '更高', value: 'higher' },
        { label: '自定义', value: 'custom' },
      ])}<span class="ex-kbps"><input type="number" id="ex-vkbps" min="100" step="100"><span>Kbps</span></span>`,
    ),
    row(
      '视频编码',
      select('ex-codec', [
        { label: 'H.264', value: 'h264' },
        { label: 'HEVC（H.265）', value: 'hevc' },
      ]),
    ),
    `<div class="ex-row" id="ex-hw-row" title="用 Mac 的硬件编码器（VideoToolbox）。实拍录像这种动得多的画面可以打开试试；讲课视频（静止画面 + 字幕）关着更快、画质更好"><span class="ex-label">硬件加速</span><div class="ex-ctl"><label class="switch"><input type="checkbox" id="ex-hw"><span></span></label></div></div>`,
    row(
      '音频质量',
      select(
        'ex-akbps',
        [128, 192, 320].map((v) => ({ label: `AAC ${v} kbps`, value: v })),
      ),
    ),
    row('音频采样率', select('ex-arate', hz)),
  ].join(''),
  '色彩空间：Rec.709 SDR',
);

const audioSection = section(
  'audio',
  'ex-audio',
  '音频导出',
  [
    row(
      '格式',
      select('ex-afmt', [
        { label: 'MP3', value: 'mp3' },
        { label: 'AAC（.m4a）', value: 'aac' },
        { label: 'WAV', value: 'wav' },
      ]),
    ),
    row(
      '比特率',
      select(
        'ex-afile-kbps',
        [128, 192, 320].map((v) => ({ label: `${v} kbps`, value: v })),
      ),
      'ex-afile-kbps-row',
    ),
    row('采样率', select('ex-afile-rate', hz)),
  ].join(''),
);

const subsSection = section(
  'subs',
  'ex-subs',
  '字幕导出',
  row(
    '格式',
    select('ex-sfmt', [
      { label: 'SRT', value: 'srt' },
      { label: 'TXT（只有文字）', value: 'txt' },
    ]),
  ),
  '文字编码：Unicode / UTF-8',
);

export const EXPORT_DIALOG_HTML = `
<header class="dlg-head"><h2>导出-<span id="ex-title-name"></span></h2></header>
<div class="dlg-body ex-body">
  <div class="ex-left">
    <div class="ex-cover-box">
      <img id="ex-cover" alt="封面" hidden>
      <div id="ex-cover-empty" class="ex-cover-empty">还没有封面</div>
    </div>
    <button type="button" id="ex-cover-edit" class="btn">编辑封面</button>
    <label id="ex-intro-row" class="ex-check"><input type="checkbox" id="ex-intro"><span>封面添加至视频片头</span></label>
    <button type="button" id="ex-open-dir" class="link-btn" hidden>打开文件夹</button>
  </div>
  <div class="ex-right">
    <div id="ex-form" class="ex-form">
      ${row('标题', '<input type="text" id="ex-name" autocomplete="off" spellcheck="false">')}
      ${row('导出至', '<span id="ex-dir" class="ex-dir"></span><button type="button" id="ex-dir-pick" class="icon-btn" title="选择文件夹"><svg viewBox="0 0 16 16" aria-hidden="true"><path d="M2 4h4l1.5 1.5H14v7H2z"/></svg></button>')}
      <p id="ex-dir-hint" class="ex-hint"></p>
      ${videoSection}${audioSection}${subsSection}
    </div>
    <div id="ex-run" class="ex-card" hidden><h3 id="ex-run-title"></h3><dl id="ex-run-info" class="ex-info-list"></dl></div>
    <div id="ex-done" class="ex-card" hidden><h3 id="ex-done-title"></h3><p id="ex-done-msg"></p><ul id="ex-files" class="ex-files"></ul></div>
  </div>
</div>
<footer class="dlg-foot ex-foot">
  <div id="ex-prog" class="ex-prog foot-left" hidden>
    <div class="ex-prog-nums"><span id="ex-pct">0.0%</span><span id="ex-pos"></span></div>
    <div class="ex-track"><div id="ex-bar" class="ex-bar"></div></div>
  </div>
  <div id="ex-info" class="ex-summary foot-left"></div>
  <button type="button" id="ex-cancel" class="btn">取消</button>
  <button type="button" id="ex-hide" class="btn" hidden>收起至首页</button>
  <button type="button" id="ex-reveal" class="btn" hidden>打开文件夹</button>
  <button type="button" id="ex-go" class="btn primary">导出</button>
</footer>`;

export const RESOLUTIONS = [480, 720, 1080, 1440, 2160];
