// A local S3-compatible server for the tests and benchmarks:
// `node emulator.mjs [--vhost-unchecked] DIR [BUCKET]`.
// Listens on a free port of 127.0.0.1, prints "PORT <n>", and stops when its standard input
// closes, so that it never outlives the test that started it. Keys: S3RVER / S3RVER.
// Buckets are also reachable by virtual host as <bucket>.s3.localhost.
//
// The server checks Signature Version 4 itself but takes any body under any Content-MD5;
// S3 refuses those, so the check is added here: 400 InvalidDigest for a malformed header,
// 400 BadDigest (and nothing kept) when the bytes differ.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import S3rver from '@20minutes/s3rver';

const require = createRequire(import.meta.url);
const S3Error = require('@20minutes/s3rver/lib/models/error');

// --vhost-unchecked: the server computes virtual-host signatures over "/<bucket>/<key>" where
// S3 uses "/<key>", so it refuses correct ones; this mode lets them through (and every other
// signature too) for the test of virtual-host addressing alone.
const args = process.argv.slice(2);
const lenient = args[0] === '--vhost-unchecked';
if (lenient) args.shift();
const [dir, bucket = 'kestavo'] = args;
if (!dir) {
  console.error('usage: node emulator.mjs [--vhost-unchecked] DIR [BUCKET]');
  process.exit(2);
}
fs.mkdirSync(dir, { recursive: true });

const server = new S3rver({
  port: 0,
  address: '127.0.0.1',
  silent: true,
  directory: dir,
  serviceEndpoint: 'localhost',
  configureBuckets: [{ name: bucket }],
  allowMismatchedSignatures: lenient,
});

async function checkContentMd5(ctx, next) {
  const claimed = ctx.get('Content-MD5');
  await next();
  const key = ctx.params?.key;
  if (ctx.method !== 'PUT' || !claimed || !key || ctx.status !== 200) return;
  const digest = Buffer.from(claimed, 'base64');
  const stored = Buffer.from(String(ctx.response.get('ETag')).replace(/"/g, ''), 'hex');
  if (digest.length === 16 && digest.toString('base64') === claimed && digest.equals(stored)) return;
  await ctx.store.deleteObject(ctx.params.bucket, key);
  if (digest.length !== 16 || digest.toString('base64') !== claimed)
    throw new S3Error('InvalidDigest', 'The Content-MD5 you specified was invalid.');
  throw new S3Error('BadDigest', 'The Content-MD5 you specified did not match what we received.');
}
server.middleware.unshift(checkContentMd5);

const address = await server.run();
process.stdout.write(`PORT ${address.port}\n`);
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
process.stdin.resume();
