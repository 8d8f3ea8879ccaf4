import { Box3, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { framing } from "./ModelViewer";

describe("framing a model", () => {
  const side = 1000 / Math.sqrt(3);
  it.each([
    ["an empty scene", new Box3(), [0.01, 100, new Vector3(), new Vector3(0.6, 0.45, 0.9)]],
    [
      "a single point",
      new Box3(new Vector3(1, 2, 3), new Vector3(1, 2, 3)),
      [0.01, 100, new Vector3(1, 2, 3), new Vector3(1.6, 2.45, 3.9)],
    ],
    [
      "a diagonal of 1000",
      new Box3(new Vector3(0, 0, 0), new Vector3(side, side, side)),
      [
        10,
        100_000,
        new Vector3(side / 2, side / 2, side / 2),
        new Vector3(side / 2 + 600, side / 2 + 450, side / 2 + 900),
      ],
    ],
  ] as const)("%s: planes and camera by the diagonal", (_, box, [near, far, centre, position]) => {
    const place = framing(box);
    expect(place.near).toBeCloseTo(near, 6);
    expect(place.far).toBeCloseTo(far, 3);
    expect(place.centre.distanceTo(centre)).toBeCloseTo(0, 6);
    expect(place.position.distanceTo(position)).toBeCloseTo(0, 6);
  });
});
