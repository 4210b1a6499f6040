// The same replay through the reference JavaScript implementation (ES-module build), for comparison:
// node yjs-b4.mjs TRACE  ->  yjs apply_ms=<median of 5> doc_bytes=<encoded state> text_len=<n> peak_kib=<peak RSS>
import { readFileSync } from 'node:fs'
import { gunzipSync } from 'node:zlib'
import { dirname, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const Y = await import(pathToFileURL(resolve(here, '../../tests/interop/node_modules/yjs/dist/yjs.mjs')).href)

const path = process.argv[2]
let raw = readFileSync(path)
if (raw[0] === 0x1f && raw[1] === 0x8b) raw = gunzipSync(raw)
const trace = JSON.parse(raw.toString('utf8'))
raw = null

const runs = 5
const times = []
const cpuTimes = []
let docBytes = 0
let textLen = 0
for (let run = 0; run < runs; run++) {
  const doc = new Y.Doc()
  doc.clientID = 1
  const text = doc.getText('content')
  const c0 = process.cpuUsage()
  const t0 = performance.now()
  for (const txn of trace.txns) {
    for (const [pos, del, ins] of txn.patches) {
      if (del > 0) text.delete(pos, del)
      if (ins.length > 0) text.insert(pos, ins)
    }
  }
  times.push(performance.now() - t0)
  const c1 = process.cpuUsage(c0)
  cpuTimes.push((c1.user + c1.system) / 1000)
  if (text.toString() !== trace.endContent) {
    console.error(`run ${run + 1}: the final text differs from endContent`)
    process.exit(1)
  }
  docBytes = Y.encodeStateAsUpdate(doc).length
  textLen = text.length
}
times.sort((a, b) => a - b)
cpuTimes.sort((a, b) => a - b)
const peakKib = process.resourceUsage().maxRSS
console.log(`yjs apply_ms=${times[runs >> 1].toFixed(1)} doc_bytes=${docBytes} text_len=${textLen} peak_kib=${peakKib}`)
console.log(`yjs apply_cpu_ms=${cpuTimes[runs >> 1].toFixed(1)}`)
