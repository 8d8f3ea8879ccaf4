import { commandBindings, type KorimelError, type Result } from "../bindings";

// Every native command, generated from the native table: wrapped members answer a
// `CommandResult` and reject only when the bridge itself fails; raw members answer the value.
export const commands = commandBindings;

export type CommandResult<T, E = KorimelError> = Result<T, E>;
