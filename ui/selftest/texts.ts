// The texts a failed check leaves in the report, measurements inserted. The report is read by
// people and by scripts that look for these exact lines, so they live in one place.

const db = (v: number): string => (Number.isFinite(v) ? v.toFixed(1) : String(v));

export const MAIN = {
  font: '内置字体没加载上',
  maximised: '打开编辑器后窗口应最大化',
  placed: '导入后自动放上时间线',
  coverDefault: '第一张图片自动当封面，默认加到片头',
  waveRate: '波形文件应每 10 毫秒一个点',
  waveRead: '时间线应读到音频波形',
  audioLength: '音频片段长度应等于素材长度',
  coverSpan: '封面图默认应铺满到声音结束',
  newTitle: '新建文字应居中、白色、3 秒长',
  cueRows: '字幕列表行数应等于字幕条数',
  editText: '改字',
  typingCoalesced: '连续打字应合成一步撤销',
  redo: '重做',
  splitCount: '拆分后多一条',
  splitTime: '拆分时间对得上',
  splitText: '拆分文字在光标处',
  merged: '合并回来',
  inserted: '插入一条',
  undoThree: '撤销三步后字幕回到原样',
  arrowDown: '输入框里按 ↓ 跳到下一条',
  boxOpens: '双击字幕块后出现编辑框，内容是这条字幕',
  boxTypes: '编辑框里打字直接改到字幕',
  boxEnter: 'Enter 跳到下一条继续改',
  boxUndo: '⌘Z 撤销后编辑框里的字也回去',
  boxEsc: 'Esc 关掉编辑框',
  audioSplit: '音频拆分后第二段从素材第 100 秒开始',
  trimStops: '裁剪不能盖到前一段',
  moveStops: '移动不能和后一段重叠',
  timelineUndo: '撤销后时间线回到原样',
  videoMuted: '录像放在第 5 秒，已有录音时原声默认静音',
  saved: '保存后能在草稿列表里找到',
  reloaded: '读回来的草稿和内存里一致',
  rate: (rate: number) => `时间线应按正常速度走（实际 ${rate.toFixed(3)} 倍）`,
  highlight: '播放时字幕列表高亮当前条',
  late: (n: number) => `有 ${n} 块声音排晚了`,
  replay: (s: number) => `重听应停在这条结尾（偏 ${s.toFixed(3)} 秒）`,
  chunkJoin: (details: string) => `相邻两块对不齐：${details}`,
  ffmpeg: (code: number, stderr: string) => `ffmpeg 退出码 ${code}: ${stderr}`,
  coverFrame: (v: number) => `成片第一帧应是封面（PSNR ${db(v)}）`,
  splitVolume: '拆成两段的音频导出后和原音频音量一致',
  videoFrame: (v: number) => `录像帧预览和导出差太多（PSNR ${db(v)}）`,
  videoSound: (a: number, b: number) => `录像原声没按 50% 混进去（440Hz：${db(a)} vs ${db(b)} dB，应约 -27）`,
  previewPsnr: (v: number) => `预览和导出同一帧 PSNR 应大于 28 dB（封面纹理细，1000k 压缩损失大）（实际 ${db(v)}）`,
  duration: (n: number) => `成片时长应为 ${n} 秒`,
  dlgOpen: '导出窗口打开了',
  dlgProgress: '导出进度动起来了',
  dlgBack: '取消后回到设置页',
  dlgPartial: '取消后删掉写了一半的视频',
  dlgFolder: '取消后删掉刚建的空文件夹',
  dlgAudioSrt: (message: string) => `只导音频 + 字幕完成（${message}）`,
  mp3Length: 'MP3 时长和时间线一样',
  srtText: '导出的 SRT 和字幕一致',
  dlgClose: '点关闭关闭窗口',
  hevc: 'HEVC 导出（带 hvc1 标记）',
  snap: (details: string) => `拖到播放头附近应吸附并出导线（${details}）`,
  guideGone: '松手后导线消失',
  restored: '回首页窗口还原',
  shot: (error: string) => `时间线截图失败：${error}`,
} as const;

export const CLOUD = {
  notSignedIn: '没有登录：先在 App 里用手机号登录一次',
  noNickname: '还没起昵称：先在 App 里起个昵称',
  noSpace: (space: string) => `找不到空间：${space}`,
  mySpace: '我的空间',
  srtMaterial: '导入 SRT 后原件记成素材',
  hasCover: '有封面',
  upload1: (state: string, error: string) => `第一次上传：${state} ${error}`,
  version1: (work: string) => `上传后是第 1 版、在自检文件夹里（${work}）`,
  md5: '上传后素材记了 md5',
  waveMd5: '上传后音频记了波形 md5',
  videoMd5: '录像不上传但记了 md5',
  upload2: (n: number, state: string, error: string) =>
    `不改再传应该一个素材都不传（传了 ${n} 字节，${state} ${error}）`,
  modified: '改完显示「有未上传的修改」',
  upload3: (state: string, error: string) => `改字后再传（${state} ${error}）`,
  version3: (link: string) => `传完是第 3 版、没有未上传的修改（${link}）`,
  conflictAccepted: '基于旧版本提交没有被拒',
  conflict: (details: string) => `冲突返回 409 和第 3 版（${details}）`,
  download1: (state: string, error: string) => `下载到新草稿（${state} ${error}）`,
  cloudName: '下载后名字用云端的',
  sameCues: '字幕和上传的一模一样',
  sameTracks: '时间线一模一样',
  sameStyle: '字幕样式一样',
  linkAfter: (link: string) => `下载后关联第 3 版、没有未上传的修改（${link}）`,
  videoLink: '录像不下载，路径留空、md5 还在（C29）',
  mediaPath: (path: string) => `素材放在草稿的 media/ 下：${path}`,
  sameContent: (name: string) => `素材内容一样：${name}`,
  waves: '波形跟着下来了',
  cover: '封面跟着下来了',
  coverPath: '封面图片换成本机路径',
  download2: (state: string, bytes: number, error: string) =>
    `再下载就地更新、不重下素材（${state} ${bytes} ${error}）`,
  renamed: '再下载后名字跟着云端改',
  upload4: (state: string, error: string, link: string) => `首页上传成第 4 版（${state} ${error} ${link}）`,
  moveRoot: '移到根目录',
  folderListed: '文件夹在列表里',
} as const;

export const FRAMES = {
  failed: (name: string, error: string) => `${name}: ${error}`,
  toBlob: 'toBlob 失败',
} as const;

export const UI = {
  notFound: (selector: string, text = '') => `找不到 ${selector} ${text}`.trimEnd(),
  waitFailed: (selector: string, text = '') => `等不到 ${selector} ${text}`.trimEnd(),
  shotFailed: (shot: string) => `截图没有完成：${shot}`,
  unknownStep: '不认识的步骤',
} as const;

/** "YYYYMMDDHHMMSS" of the local time: the stamp of the cloud variant's names. */
export function stamp(d: Date): string {
  const p = (n: number, w = 2): string => String(n).padStart(w, '0');
  return `${p(d.getFullYear(), 4)}${p(d.getMonth() + 1)}${p(d.getDate())}${p(d.getHours())}${p(d.getMinutes())}${p(d.getSeconds())}`;
}

/** "HH:MM:SS name": one line of the cloud variant's progress file. */
export function progressLine(d: Date, step: string): string {
  const p = (n: number): string => String(n).padStart(2, '0');
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())} ${step}`;
}
