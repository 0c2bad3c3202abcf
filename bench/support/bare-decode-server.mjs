// For bench/binary-answers.sh: runs the bare FFmpeg decode on the page's request, so that the
// reference is timed in the same rounds as the page's own calls and sees the same load. GET /
// decodes once, drains the pipe and answers the milliseconds from start to the child's end as
// JSON. The port is written to the file named by the first argument; the FFmpeg arguments follow.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { createServer } from 'node:http';

const [portFile, ...args] = process.argv.slice(2);

const decode = () =>
  new Promise((resolve, reject) => {
    const t = process.hrtime.bigint();
    const child = spawn('ffmpeg', args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let bytes = 0;
    child.stdout.on('data', (c) => (bytes += c.length));
    child.on('error', reject);
    child.on('close', (code) => {
      const ms = Number(process.hrtime.bigint() - t) / 1e6;
      if (code !== 0 || bytes === 0) reject(new Error(`ffmpeg ended with ${code}, ${bytes} bytes`));
      else resolve({ ms, bytes });
    });
  });

const server = createServer((_req, res) => {
  const headers = { 'content-type': 'application/json', 'access-control-allow-origin': '*' };
  decode().then(
    (r) => res.writeHead(200, headers).end(JSON.stringify(r)),
    (e) => res.writeHead(500, headers).end(JSON.stringify({ error: String(e) })),
  );
});
server.listen(0, '127.0.0.1', () => writeFileSync(portFile, String(server.address().port)));
