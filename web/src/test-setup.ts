import { configure } from "@testing-library/dom";
import { WAIT } from "./lib/test-wait";

configure({ asyncUtilTimeout: WAIT.timeout });
