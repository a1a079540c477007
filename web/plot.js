// The log-log plot of the curve with its fitted line, as SVG text: the same
// text is shown on the page and downloaded, and drawn on a canvas for PNG.
"use strict";

// Round steps for the axes: 1, 2 or 5 times a power of ten, about 5 a side.
function ticks(low, high) {
  const span = high - low || 1;
  const raw = span / 5;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const out = [];
  for (let t = Math.ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
    out.push(Math.abs(t) < step * 1e-9 ? 0 : t);
  }
  return { values: out, digits: Math.max(0, -Math.floor(Math.log10(step))) };
}

// `band`, when given, holds the low and high edges of the copies' band at
// each point (null or NaN where there is none).
function plotSvg(points, h, hText, band) {
  const width = 640, height = 420;
  const left = 64, right = 16, top = 36, bottom = 52;
  const xs = [], ys = [];
  for (let i = 0; i + 1 < points.length; i += 2) {
    // A window of equal values has R = 0, whose log is not drawn.
    if (Number.isFinite(points[i]) && Number.isFinite(points[i + 1])) {
      xs.push(points[i]);
      ys.push(points[i + 1]);
    }
  }
  const range = (v) => {
    let lo = Math.min(...v), hi = Math.max(...v);
    if (!(hi > lo)) { lo -= 0.5; hi += 0.5; }
    const pad = (hi - lo) * 0.04;
    return [lo - pad, hi + pad];
  };
  const [x0, x1] = xs.length ? range(xs) : [0, 1];
  const reach = ys.slice();
  if (band && band.low && band.high) {
    for (const v of [...band.low, ...band.high]) if (Number.isFinite(v)) reach.push(v);
  }
  const [y0, y1] = reach.length ? range(reach) : [0, 1];
  const px = (x) => left + (x - x0) / (x1 - x0) * (width - left - right);
  const py = (y) => height - bottom - (y - y0) / (y1 - y0) * (height - top - bottom);
  const f = (v) => v.toFixed(2);
  const parts = [];
  parts.push(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" ` +
    `width="${width}" height="${height}" role="img" aria-labelledby="plot-title" ` +
    `font-family="sans-serif" font-size="13">`);
  parts.push(`<title id="plot-title">log10 R/S against log10 window length; H = ${hText}</title>`);
  parts.push(`<rect width="${width}" height="${height}" fill="#fff"/>`);
  const tx = ticks(x0, x1), ty = ticks(y0, y1);
  parts.push('<g class="grid" stroke="#ddd" stroke-width="1">');
  for (const t of tx.values) parts.push(`<line x1="${f(px(t))}" y1="${top}" x2="${f(px(t))}" y2="${height - bottom}"/>`);
  for (const t of ty.values) parts.push(`<line x1="${left}" y1="${f(py(t))}" x2="${width - right}" y2="${f(py(t))}"/>`);
  parts.push("</g>");
  parts.push(`<rect x="${left}" y="${top}" width="${width - left - right}" height="${height - top - bottom}" ` +
    'fill="none" stroke="#444"/>');
  parts.push('<g class="labels" fill="#222">');
  for (const t of tx.values) {
    parts.push(`<text x="${f(px(t))}" y="${height - bottom + 18}" text-anchor="middle">${t.toFixed(tx.digits)}</text>`);
  }
  for (const t of ty.values) {
    parts.push(`<text x="${left - 6}" y="${f(py(t) + 4)}" text-anchor="end">${t.toFixed(ty.digits)}</text>`);
  }
  parts.push(`<text x="${(left + width - right) / 2}" y="${height - 12}" text-anchor="middle">log10 window length</text>`);
  parts.push(`<text transform="translate(16 ${(top + height - bottom) / 2}) rotate(-90)" text-anchor="middle">log10 R/S</text>`);
  parts.push(`<text x="${left}" y="${top - 12}" font-size="15" font-weight="bold">H = ${hText}</text>`);
  parts.push("</g>");
  parts.push(`<clipPath id="inside"><rect x="${left}" y="${top}" width="${width - left - right}" height="${height - top - bottom}"/></clipPath>`);
  if (band && band.low && band.high) {
    // The band as one shape: along the high edge, back along the low one.
    const upper = [], lower = [];
    for (let i = 0; 2 * i + 1 < points.length; ++i) {
      const x = points[2 * i], lo = band.low[i], hi = band.high[i];
      if (Number.isFinite(x) && Number.isFinite(lo) && Number.isFinite(hi)) {
        upper.push(`${f(px(x))},${f(py(hi))}`);
        lower.push(`${f(px(x))},${f(py(lo))}`);
      }
    }
    if (upper.length >= 2) {
      parts.push(`<polygon class="band" clip-path="url(#inside)" fill="#f2a900" fill-opacity="0.3" ` +
        `stroke="none" points="${upper.concat(lower.reverse()).join(" ")}"/>`);
    }
  }
  parts.push('<g class="points" fill="#0b5cad">');
  for (let i = 0; i < xs.length; ++i) {
    parts.push(`<circle cx="${f(px(xs[i]))}" cy="${f(py(ys[i]))}" r="2.5"/>`);
  }
  parts.push("</g>");
  if (xs.length >= 2 && Number.isFinite(h)) {
    // The line of slope H through the points' centre, as least squares puts it.
    const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
    const my = ys.reduce((a, b) => a + b, 0) / ys.length;
    const at = (x) => my + h * (x - mx);
    parts.push(`<line class="fit" clip-path="url(#inside)" x1="${f(px(x0))}" y1="${f(py(at(x0)))}" ` +
      `x2="${f(px(x1))}" y2="${f(py(at(x1)))}" stroke="#c0392b" stroke-width="2"/>`);
  }
  parts.push("</svg>");
  return parts.join("\n");
}
