import { useEffect, useState } from "react";
import { currentWindow } from "../lib/host";

// The window's maximised state, read at mount and after every resize.
export function useMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    // A window that cannot say keeps the last state it showed.
    const read = () => {
      currentWindow.isMaximized().then(setMaximized, () => {});
    };
    read();
    window.addEventListener("resize", read);
    return () => window.removeEventListener("resize", read);
  }, []);
  return maximized;
}
