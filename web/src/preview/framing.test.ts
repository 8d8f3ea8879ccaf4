import { Box3, PerspectiveCamera, Vector3 } from "three";
import { describe, expect, it } from "vitest";
import { framing } from "./ModelViewer";

// The corners of the box as the square view at the framing shows them, in view units (-1 to 1
// is inside the view).
function shownCorners(box: Box3): Vector3[] {
  const place = framing(box);
  const camera = new PerspectiveCamera(40, 1, place.near, place.far);
  camera.position.copy(place.position);
  camera.lookAt(place.centre);
  camera.updateMatrixWorld();
  const { min, max } = box;
  return [0, 1, 2, 3, 4, 5, 6, 7].map((i) =>
    new Vector3(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z).project(camera),
  );
}

describe("framing a model", () => {
  const side = 1000 / Math.sqrt(3);
  it.each([
    ["an empty scene", new Box3(), [0.01, 100, new Vector3()], 1],
    ["a single point", new Box3(new Vector3(1, 2, 3), new Vector3(1, 2, 3)), [0.01, 100, new Vector3(1, 2, 3)], 1],
    [
      "a diagonal of 1000",
      new Box3(new Vector3(0, 0, 0), new Vector3(side, side, side)),
      [10, 100_000, new Vector3(side / 2, side / 2, side / 2)],
      1000,
    ],
  ] as const)("%s: from the same side, far enough for the whole model", (_, box, [near, far, centre], size) => {
    const place = framing(box);
    expect(place.near).toBeCloseTo(near, 6);
    expect(place.far).toBeCloseTo(far, 3);
    const offset = place.position.clone().sub(centre);
    expect(
      offset
        .clone()
        .normalize()
        .toArray()
        .map((v) => v.toFixed(6)),
    ).toEqual(
      new Vector3(0.6, 0.45, 0.9)
        .normalize()
        .toArray()
        .map((v) => v.toFixed(6)),
    );
    // The sphere around the box just fills the 40° view.
    expect(offset.length()).toBeCloseTo(size / 2 / Math.sin((20 * Math.PI) / 180), 6);
  });

  it.each([
    ["a cube", new Box3(new Vector3(-1, -1, -1), new Vector3(1, 1, 1))],
    ["a flat wide board", new Box3(new Vector3(-5, 0, -5), new Vector3(5, 0.1, 5))],
    ["a tall post", new Box3(new Vector3(0, 0, 0), new Vector3(0.2, 8, 0.2))],
  ])("shows all of %s in its square", (_, box) => {
    for (const corner of shownCorners(box)) {
      expect(Math.abs(corner.x)).toBeLessThanOrEqual(1);
      expect(Math.abs(corner.y)).toBeLessThanOrEqual(1);
    }
  });
});
