import { queryOptions } from "@tanstack/react-query";
import { getClient } from "../client";
import type { Device } from "../contracts/device";
import { queryKeys } from "../query";

// The account's computers; the client reads them with `parseDeviceList`.
export const deviceListQuery = queryOptions({
  queryKey: queryKeys.devices,
  queryFn: (): Promise<Device[]> => getClient().listDevices(),
});
