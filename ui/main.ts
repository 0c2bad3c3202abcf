import './style.css';

// The boot sequence grows here as the pages land.
document.title = '澄岚剪辑';
