import { createElement, type ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { describe, expect, it } from "vitest";
import {
  asFileTarget,
  baseName,
  fileUrlToPath,
  linkAddressFilter,
  linkTarget,
  rewriteSpacedPaths,
  samePath,
} from "./links";

// The assistant's Markdown through the real renderer, links drawn by what `linkTarget` says.
function render(markdown: string): string {
  return renderToStaticMarkup(
    createElement(Markdown, {
      remarkPlugins: [remarkGfm],
      urlTransform: linkAddressFilter,
      components: {
        a: ({ href, children }: { href?: string; children?: ReactNode }) => {
          const target = linkTarget(href);
          if (target.kind === "file") return createElement("file-link", { "data-target": target.target }, children);
          if (target.kind === "web") return createElement("web-link", { "data-url": target.url }, children);
          return createElement("span", null, children);
        },
      },
      children: rewriteSpacedPaths(markdown),
    }),
  );
}

describe("links in the assistant's text", () => {
  it.each([
    [
      "[scene](/Users/artist/My Projects/shot 01.blend)",
      '<file-link data-target="/Users/artist/My Projects/shot 01.blend">scene</file-link>',
    ],
    [
      "[scene](/Users/artist/Shot (1)/a b.ma)",
      '<file-link data-target="/Users/artist/Shot (1)/a b.ma">scene</file-link>',
    ],
    ['[scene](/Users/a b/x.ma "the scene")', '<file-link data-target="/Users/a b/x.ma">scene</file-link>'],
    [
      "[scene](file:///Users/artist/My%20Scene.blend)",
      '<file-link data-target="file:///Users/artist/My%20Scene.blend">scene</file-link>',
    ],
    ["[scene](C:\\proj\\My Scene.ma)", '<file-link data-target="C:\\proj\\My Scene.ma">scene</file-link>'],
    ["[site](https://korimel.test/a?b=1)", '<web-link data-url="https://korimel.test/a?b=1">site</web-link>'],
    ["[mail](mailto:help@korimel.test)", '<web-link data-url="mailto:help@korimel.test">mail</web-link>'],
    ["[x](javascript:alert(1))", "<span>x</span>"],
    ["[x](ftp://host/file)", "<span>x</span>"],
    ["[x](data:text/html,hi)", "<span>x</span>"],
    ["[x](relative/page.html)", "<span>x</span>"],
    ["[x](//host/share)", "<span>x</span>"],
  ])("%s", (markdown, html) => {
    expect(render(markdown)).toBe(`<p>${html}</p>`);
  });

  it("leaves code alone", () => {
    const fenced = "```\n[a](/b c/d.ma)\n```";
    expect(rewriteSpacedPaths(fenced)).toBe(fenced);
    expect(rewriteSpacedPaths("`[a](/b c/d.ma)` and [e](/f g/h.ma)")).toBe("`[a](/b c/d.ma)` and [e](</f g/h.ma>)");
  });
});

describe("hostile text", () => {
  const mb = 1 << 20;
  // Each shape made a backtracking pattern quadratic or worse in its length (minutes for a
  // megabyte); a linear scan rewrites it in milliseconds, so the bound leaves a loaded machine
  // plenty of room.
  it.each([
    ["a link of blanks", `[x](/a${" ".repeat(mb)}b)`],
    ["blanks before an unclosed title", `[x](/a${" ".repeat(mb)}"t)`],
    ["blanks before a quote only", `[x](/a b${" ".repeat(mb)}")`],
    ["many destinations", "[x](/a b 'c') ".repeat(mb / 14)],
    ["unclosed destinations", "](((".repeat(mb / 4)],
    ["backtick runs", "`a``".repeat(mb / 4)],
  ])("%s", (_, text) => {
    const started = performance.now();
    rewriteSpacedPaths(text);
    expect(performance.now() - started).toBeLessThan(10_000);
  });

  it("keeps the title apart from a spaced path", () => {
    expect(rewriteSpacedPaths('[a](/b c.ma  "T")')).toBe('[a](</b c.ma>  "T")');
    expect(rewriteSpacedPaths("[a](/b c.ma 'T')")).toBe("[a](</b c.ma> 'T')");
    expect(rewriteSpacedPaths('[a](/b c.ma"T")')).toBe('[a](</b c.ma"T">)');
    expect(rewriteSpacedPaths('[a](  "T")')).toBe('[a](  "T")');
  });
});

describe("file targets", () => {
  it.each([
    ["  /Users/a/b.ma ", "/Users/a/b.ma"],
    ["FILE:///x", "FILE:///x"],
    ["c:/proj/a.ma", "c:/proj/a.ma"],
    ["//server/share", null],
    ["relative/a.ma", null],
    ["", null],
  ])("%j is %j", (text, target) => {
    expect(asFileTarget(text)).toBe(target);
  });

  it.each([
    ["file:///Users/artist/My%20Scene.blend", "/Users/artist/My Scene.blend"],
    ["file:///C:/proj/a.ma", "C:/proj/a.ma"],
    ["file://localhost/tmp/a%zz", "/tmp/a%zz"],
    ["/plain/path", "/plain/path"],
  ])("%s names %s", (url, path) => {
    expect(fileUrlToPath(url)).toBe(path);
  });

  it("compares drive paths without case and other paths exactly", () => {
    expect(samePath("C:\\Proj\\A.ma", "file:///c:/proj/a.ma")).toBe(true);
    expect(samePath("/Users/a/B.ma", "/Users/a/b.ma")).toBe(false);
    expect(baseName("file:///Users/a/My%20Scene.blend")).toBe("My Scene.blend");
  });
});
