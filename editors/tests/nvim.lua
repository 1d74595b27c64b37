-- Neovim's built-in client on kova-lsp: the example is opened with the
-- settings of editors/vim, a hover is read, and the buffer is edited
-- (unsaved) into an error and its diagnostic read. Run by nvim.sh; quits with 1 on a failure.
-- Its waits (20 s) bound a server that never answers, not its speed.
local server, file = os.getenv("KOVA_LSP"), os.getenv("KOVA_EXAMPLE")
local function fail(message)
  io.stderr:write("FAIL " .. message .. "\n")
  vim.cmd("cquit 1")
end
require("kova_lsp").setup({ cmd = { server, "--stdio" } })
vim.cmd("edit " .. vim.fn.fnameescape(file))
local buf = vim.api.nvim_get_current_buf()
if not vim.wait(20000, function() return #vim.lsp.buf_get_clients(buf) > 0 end, 20) then
  fail("no client attached")
end
-- Line 27, as the listing has it.
local params = { textDocument = { uri = vim.uri_from_bufnr(buf) }, position = { line = 26, character = 4 } }
local answers = vim.lsp.buf_request_sync(buf, "textDocument/hover", params, 20000) or {}
local hover
for _, answer in pairs(answers) do
  hover = answer.result and answer.result.contents.value
end
if hover ~= "`090000ad`  `8b 8c 25 08 00 00 00`  mov r32, r/m32 — copy r/m32 to r32" then
  fail("hover: " .. vim.inspect(hover))
end
-- Line 31 names Factorial-done; misspelt, it is an unknown label.
local line = vim.api.nvim_buf_get_lines(buf, 30, 31, true)[1]
vim.api.nvim_buf_set_lines(buf, 30, 31, true, { (line:gsub("Factorial%-done", "Factorial-dne")) })
local diagnostics
vim.wait(20000, function()
  diagnostics = vim.diagnostic.get(buf)
  return #diagnostics > 0
end, 20)
local want = "unknown label 'Factorial-dne' (did you mean 'Factorial-done', defined at factorial.kova:35?)"
if #diagnostics ~= 1 or diagnostics[1].message ~= want or diagnostics[1].lnum ~= 30 or diagnostics[1].col ~= 29 then
  fail("diagnostics: " .. vim.inspect(diagnostics))
end
print("1 passed, 0 failed")
vim.cmd("qall!")
